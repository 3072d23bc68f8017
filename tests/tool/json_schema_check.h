// Checking documents the command printed against docs/fatextents.schema.json,
// through tests/tool/validate_json.py run by Debian's /usr/bin/python3 with
// its python3-jsonschema (scripts/setup.sh installs it).
#pragma once

#include <string>
#include <vector>

namespace fatextents::testing {

// Empty when document is one JSON document that the schema's definition
// ("runs_document", "report_document", "partitions_document",
// "files_document", "error_document", or "any") accepts; otherwise what the
// validator says is wrong with it, one fault a line.
std::string SchemaFaults(const std::string& document, const std::string& definition);

// SchemaFaults of each document, with one run of the validator.
std::vector<std::string> SchemaFaultsOfEach(const std::vector<std::string>& documents,
                                            const std::string& definition);

}  // namespace fatextents::testing
