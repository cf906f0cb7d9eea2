// Parameter helpers shared by the Screen, Texture and Window plug-ins.
#pragma once

class Script;

namespace streams {

// The text of a compulsory name parameter (an archive entry). An absent
// keyword ends with the engine's compulsory-parameter error, an empty value
// with an error naming the keyword: never a name left over from an earlier
// look-up. The text is valid until the next str_Parse.
const char* required_name(Script* line, const char* keyword);

}  // namespace streams
