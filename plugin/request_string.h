// The request string in both directions: the query that the host hands to the plug-in
// ("?key=value&key=value...") and the URL of the report runner that the plug-in hands back.
#pragma once

#include <string>

#include "plugin/request_choices.h"
#include "plugin/request_parameters.h"

// The plug-in's symbolic name, also the report_name of every produced request.
inline constexpr const char* PolyviewSymbolicName = "poly_view";

// Parses a NUL-terminated request (nullptr counts as empty). Throws ZEL_ParseError carrying
// '?' when the text does not start with a question mark, '=' when a key has no equals sign.
RequestParameters ParseRequest(const char* text);

// The runner's URL with report_name "poly_view" and the nine values, unescaped.
std::string BuildRequest(const RequestChoices& choices);

// Copies `request` with its NUL into a buffer of `capacity` bytes. False, and the buffer
// untouched, when it does not fit.
bool StoreRequest(const std::string& request, char* buffer, std::size_t capacity);
