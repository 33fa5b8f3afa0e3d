// hostmain.h -- the host's start-up, main loop and shutdown, its command line and the
// preferences it reads from the registry at start-up.
#pragma once
#include <cstdint>
#include <string>
#include <vector>


struct HostOptions {
    bool headless = false;
    int answer = 0;             // PLAT_ID_* or 0 (the continuing button)
    long frames = -1;           // -1: run until the game ends
    long memoryEvery = 0;       // print the resident memory every this many passes (0: never)
    bool logStdout = false;
    uint32_t clockStep = 0;
    bool seedGiven = false;
    unsigned seed = 0;
    std::string inputFile;
    std::string screenshot;
    std::string capture;        // the screen capture (BMP) written at shutdown
    std::string windowShot;     // --window-screenshot: the whole window with its menus and dialogs
    std::string gameDir;
    std::string debuggerArg;    // "/DEBUG:n", passed on to the debugger link
    std::vector<std::string> dialogAnswers;   // --dialog, one per dialog shown
};
// Parses the command line. Returns -1 to go on, else the exit code (help, version, errors);
// messages go to out / err.
int ParseCommandLine(int argc, char** argv, HostOptions& opt, std::string& out, std::string& err);

// Preferences read at start-up (defaults chain: registry, settings key, built-in default).
struct HostPrefs {
    int nanido, gameSpeed, winStat, topmost, fullScFreq, fullScBits, fullScreenFit, saveScreenpos;
    int effectSpeed, mojiSpeed, autoSpeed;
    int moviePlayMethod;        // 0 no movies, 1 and 2 the two players
};
extern HostPrefs g_prefs;
// The debug about box's figures: live sprites, the game's pages (without the image cache's),
// screens, the image cache's budget in megabytes and its hit rate in per cent.
void HostDebugCounts(int* sprites, int* pages, int* screens, int* cacheMegabytes, int* cacheHitPercent);
void ReadStartupPrefs();      // clamps NANIDO and GameSpeed; WinStat is written back as 0
void ReadSpeedPrefs();
// MoviePlayMethod with the recovery after a run that ended inside a movie.
int ReadMoviePlayMethod();

// ---- scripted input (--input) ----------------------------------------------------------------
// One line per action: "FRAME key down|up KEY", "FRAME move X Y", "FRAME down|up|click BUTTON X Y",
// "FRAME drag BUTTON X1 Y1 X2 Y2", "FRAME close"; '#' starts a comment. FRAME is a pass of the
// frame loop, or a time of the engine clock since loading ("500ms"). KEY is a
// virtual-key number or a name (RETURN, SPACE, ESCAPE, A, F1, ...), BUTTON left/right/middle,
// coordinates are game coordinates. Returns false with a message naming the bad line.
bool LoadInputScript(const std::string& text, std::string& err);
// Queues the actions due at this pass of the frame loop.
void FeedInputScript(long pass);
int InputScriptLength();
int VirtualKeyByName(const char* name);

// ---- start-up and shutdown ----------------------------------------------------------------
// The settings-file search of start-up step 2 with its retry pass in the executable's folder;
// false when it is still missing (the caller shows the fatal box).
bool FindSettingsFile(const char* name, const std::string& exeFolder);
std::string SettingsSubfolder(const char* sjis);   // INSTFOL / INSTTO as a relative path
void HostShutdown();                 // shutdown steps 1-6
void HostEmergencyShutdown();
void HostShutdownRegistryWrites(bool deleteKey = true);   // shutdown step 3 (deleteKey: DELETEREGISTORYATEXIST applies)
extern bool g_shutdownGuard;
bool WritePngFile(const char* path, const uint8_t* bgr, int w, int h);
int HostRun(const HostOptions& opt); // start-up, main loop, shutdown; returns the exit code
// The built-in table: every subsystem's catalogue rows (first thing in HostRun).
void HostInstallBuiltins();
