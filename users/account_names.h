// What an account name may be, and where an account's files live. Account names become
// directory names under the users directory and keys and section names in SMSGW.INI, so a
// name that would escape the users directory, share another account's directory or break an
// INI line is refused before anything is stored.
#pragma once

#include <string>
#include <string_view>

// The longest account name the record holds.
constexpr size_t kAccountNameMax = 50;

// Empty when name may be given to a new or renamed account; otherwise the message that says
// why not ("Field is required!" for an empty name).
std::string AccountNameProblem(std::string_view name);

// The account's directory (users directory + name + "/"), created when missing; empty for a
// name that cannot be a directory of its own (empty, ".", "..", or holding '/').
std::string AccountDirectory(std::string_view name);
// The same path without creating it.
std::string AccountDirectoryPath(std::string_view name);

// ASCII letters compared without regard to case (the store's rule for names).
bool SameAccountName(std::string_view a, std::string_view b);
