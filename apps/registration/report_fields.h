// Reading a field of the authentication window's report: the text between a pair of markers.
#pragma once

#include <string>

namespace IRIS_App {

// The text between the end of the first `start` in `text` and the start of the first `end` in `text`;
// empty when either is missing or that `end` does not lie after the end of `start`.
std::string Text_Between(const std::string& text, const std::string& start, const std::string& end);

}  // namespace IRIS_App
