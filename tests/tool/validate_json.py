#!/usr/bin/python3
"""Validates fatextents' JSON documents against docs/fatextents.schema.json.

validate_json.py SCHEMA DEFINITION FILE...

Each FILE must hold exactly one JSON document, in valid UTF-8, that the
schema's definition DEFINITION ("runs_document", "report_document", ...,
or "any" for the schema as a whole) accepts. Exits 0 when every file passes,
1 after one line per fault otherwise, 2 on a usage error. Run by the
command's tests with Debian's /usr/bin/python3 and its python3-jsonschema.
"""

import json
import sys

import jsonschema


def reject_constant(name):
    raise ValueError("not JSON: " + name)


def load_document(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8")  # strict: a byte that is not UTF-8 fails
    return json.loads(text, parse_constant=reject_constant)


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    definition = argv[2]
    if definition != "any":
        if definition not in schema["$defs"]:
            print("no definition " + definition, file=sys.stderr)
            return 2
        schema = dict(schema)
        del schema["anyOf"]
        schema["$ref"] = "#/$defs/" + definition
    validator = jsonschema.Draft202012Validator(schema)
    faults = 0
    for path in argv[3:]:
        try:
            document = load_document(path)
        except (UnicodeDecodeError, ValueError) as e:
            print("%s: %s" % (path, e))
            faults += 1
            continue
        for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path)):
            where = "/".join(str(p) for p in error.absolute_path)
            print("%s: at /%s: %s" % (path, where, error.message))
            faults += 1
    return 0 if faults == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
