// reply_json: the compact JSON text a command answers for each kind of result. Records keep their
// declared field order; objects assembled at run time come out with keys in byte order. Types of
// the shell's own modules declare their overload beside the type (found by argument-dependent
// lookup); types of other modules get theirs here.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::shell {

std::string reply_json(const nlohmann::json& value);
std::string reply_json(const std::string& text);  // a JSON string
std::string reply_json(bool flag);
std::string reply_json(const std::vector<std::string>& list);

}  // namespace ombrel::shell
