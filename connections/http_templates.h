// The server types of HTTP connections: the built-in presets ("Custom", "Velm SMS", "BT Ignite")
// and the template directories, each a subdirectory of HTTPSMSC in the private data directory
// or the program directory holding a TEMPLATE.INI whose [Send] section presets a connection
// (server, login, proxy, options) and tells the gateway how to send (docs/http-templates.md).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A built-in server type: the item text and what choosing it puts in the template fields.
struct HttpServerPreset {
    const char* name;
    const char* templateText;  // null: the fields are cleared ("Custom")
    const char* templateBinary;
    bool httpAuth;  // "Send login credentials using HTTP Authorization headers"
};
// In list order; the first is "Custom".
const std::vector<HttpServerPreset>& HttpServerPresets();
// The preset of that name (any letter case), or null.
const HttpServerPreset* FindHttpServerPreset(std::string_view name);

// The directory name under the private data and program directories.
constexpr const char* kHttpTemplateDir = "HTTPSMSC";
constexpr const char* kHttpTemplateFile = "TEMPLATE.INI";
// A template file is a few dozen lines; anything bigger is not one.
constexpr size_t kMaxHttpTemplateSize = 65536;

// A template directory as the server type list shows it.
struct HttpTemplateType {
    std::string name;  // the directory's name: the item text and the stored ServerType
    std::string base;  // the HTTPSMSC directory (ending in '/') whose template file counts
};

// The template types: every subdirectory of privateDir's HTTPSMSC holding TEMPLATE.INI, then
// those of programDir's HTTPSMSC whose name (any letter case) is not listed yet, each group
// sorted by name. Left out: names beginning with ".", names that could not be stored as a
// ServerType (control characters, surrounding blanks, invalid UTF-8), names of the built-in
// types, and links that lead out of their HTTPSMSC directory. A template file that is listed
// may still be unusable: ReadHttpTemplate says why.
std::vector<HttpTemplateType> ListHttpTemplateTypes(const std::string& privateDir,
                                                    const std::string& programDir);

// The [Send] section of a template file: lower-case key -> value (first of duplicate keys).
struct HttpTemplate {
    std::unordered_map<std::string, std::string> send;
    std::string Value(std::string_view key) const;
};

// Parses a template file's text. False with why ("is empty", "is not a text file ...", "has no
// [Send] section", "has a UserName longer than 149 characters") for text that is no template.
bool ParseHttpTemplate(std::string_view text, HttpTemplate* out, std::string* why);

// Reads and parses the template file of a type. False with why, which names the file.
bool ReadHttpTemplate(const HttpTemplateType& type, HttpTemplate* out, std::string* why);
