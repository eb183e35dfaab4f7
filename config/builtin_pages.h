#pragma once
// The three pages packed into the program when it was built.

#include <memory>

#include "config/embedded_pages.h"

namespace parlune {

// The record of the built-in pages; it refers to constant data, it copies no page bytes.
std::unique_ptr<const EmbeddedPages> builtin_embedded_pages();

}  // namespace parlune
