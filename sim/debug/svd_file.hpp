// The debugger's description of the modelled registers as a CMSIS-SVD file
// (what an IDE's peripheral view reads), and the same rows as a Markdown
// table for the documentation: both made from core/register_table.hpp, so
// neither can drift from the models.
#pragma once

#include <span>
#include <string>

#include "core/register_table.hpp"

namespace bench::debug {

// The SVD document for the tables (written through libxml2's text writer).
std::string svd_document(std::span<const core::RegisterTable> tables);

// One Markdown table: register, address, reset value, access, fields.
std::string register_markdown(std::span<const core::RegisterTable> tables);

}  // namespace bench::debug
