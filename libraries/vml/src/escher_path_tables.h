// The fixed outlines of the Office Art shape types that are drawn from a command table.
#pragma once

#include <cstdint>
#include <span>

struct Wasp_Path;

namespace escher {

// One fixed outline: its words, in one piece or in two that run on (the shapes that share the ellipse's
// arcs and add their own strokes after them).
struct CommandTable {
  std::span<const int32_t> pieces[2];
};

// The command table of the type, or null when the type is not drawn from one.
const CommandTable *commandTableOf(uint32_t type);

// Runs the table's operations with operands scaled to the box; stops at the first ending code or failing
// path operation, whose error it returns.
long runCommandTable(const CommandTable &table, int32_t width, int32_t height, Wasp_Path *path);

}  // namespace escher
