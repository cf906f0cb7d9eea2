// The console key code for a browser key, by the key's place on the
// keyboard (KeyboardEvent.code): the codes the Linux program's console
// delivers for the same keys, so the show reads the same presses.
#pragma once

// 0 for a key the console does not deliver.
int web_key_code(const char* code);
