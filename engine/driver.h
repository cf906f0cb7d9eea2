// The main driver: builds a show, runs its frames and tears it down.
//
// A program runs the whole show with plg_Main(). A program that draws the
// frames itself (a capture on its own clock, a player that keeps several
// shows, one running and one being built beside it) drives them one by one:
//   Show next;
//   try { plg_Build(next, files); } catch (const EngineError& e) { /* show e, keep the old show */ }
//   plg_Start(next);
//   while (plg_Frame(next)) {}
// and frees a show by destroying it (or with free_scenes to build it again).
#pragma once

#include "engine/show.h"

struct EngineError;

// The files a show is built from; relative names are the working directory's.
struct ShowFiles {
    const char* script = "nivale.plg";
    const char* archive = "nivale.dat";
    const char* module = "nivale.xm";  // null: the music layer is not touched
};

// Reads the archive at `path` into `dat` (dat_Init, with its
// " -> dat_InitFileSystem" line); a missing or damaged archive is the engine
// error.
void plg_ReadArchive(DatArchive& dat, const char* path);
// Reads the archive (plg_ReadArchive), loads the module with
// MUSIC_init when one is named, then compiles the seven scenes b0.plg ...
// b6.plg into Scripts / Outputs at scene_slot(0 ... 6), priming each, and hands the
// script's cues (none: the built-in table) to the scene table. An error comes
// back as an EngineError; the scenes built so far stay in the show until it is
// freed.
void plg_Build(Show& show, const ShowFiles& files);
// Shows the first scene (0) from its start: the key map cleared, the warm-up frame
// drawn, MUSIC_play, the scene clock read.
void plg_Start(Show& show);
// Draws one frame of the current scene, reads one key into the key map and
// follows the music to a later scene. False when the key was Escape.
bool plg_Frame(Show& show);
// Makes scene `scene` (0 ... 6) the current one from its start: its scene
// clock restarts and the display's palette is set again. Any scene, later or
// earlier (the frame loop itself only moves forward, by plg_MoveOn).
void plg_SetScene(Show& show, int scene);
// Makes scene `scene` the current one, as plg_SetScene does, when it is built
// and lies ahead of the scene shown: the show's own moves are forward only.
void plg_MoveOn(Show& show, int scene);
// Lets a freshly built show take over from `running` at the next frame: the
// same scene at the same scene time, the same key map and time scale, the
// display's palette set again. No warm-up frame, no MUSIC_play: the music
// goes on as it was.
void plg_Continue(Show& next, const Show& running);
// A whole run on `show`: plg_Open, plg_Start, frames until Escape, plg_Close.
// Returns the exit status (0). An error comes back as an EngineError after
// plg_Abandon, for the program's driver to report.
int plg_Run(Show& show);
// The pieces of a whole run, for a program that draws the frames itself:
// the banner, the display when the program opens it first, plg_Build of the
// production's files and standard output flushed;
void plg_Open(Show& show);
// after the last frame MUSIC_done, the scenes freed and the farewell line,
// returning the exit status (0);
int plg_Close(Show& show);
// and for an error on the way, the error placed at the request it arose in,
// the music and display stopped (for a plug-in error) and the scenes freed.
void plg_Abandon(Show& show, EngineError& error);
// The programs' entry: plg_Run on a show of its own.
int plg_Main();
