// Reversible letter form of passwords stored in INI files: an obfuscation, not protection.
#pragma once

#include <string>
#include <string_view>

// Two letters per plain byte ("A".."P" then "K".."Z"); empty when key or text is empty.
std::string ScramblePassword(std::string_view key, std::string_view plain);
std::string UnscramblePassword(std::string_view key, std::string_view scrambled);
