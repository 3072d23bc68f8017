// The usual names of partition types: the common MBR type codes and GPT
// type GUIDs.
#pragma once

#include <cstdint>
#include <string>

#include "disk/guid.h"

namespace fatextents::tool {

// "FAT32 (LBA)" for 0x0C; "unknown" for a code not in the list.
const char* MbrTypeName(std::uint8_t code);

// "Microsoft basic data" for EBD0A0A2-B9E5-4433-87C0-68B6B72699C7;
// "unknown" for a GUID not in the list.
const char* GptTypeName(const Guid& type);

// An MBR type code as the tables write it: "0x0c".
std::string MbrTypeCode(std::uint8_t code);

}  // namespace fatextents::tool
