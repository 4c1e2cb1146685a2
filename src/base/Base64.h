#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace solvane {

// Base64 of RFC 4648 section 4 with "=" padding and no line breaks; zero bytes give "".
std::string Base64Encode(const void* bytes, std::size_t count);
std::string Base64Encode(std::string_view bytes);

}  // namespace solvane
