// The screens of one editor session, captured as frames, and their replay:
// through our renderer here, through ncurses in bench/curses_peer.cpp. The
// session creates a level: colours, both layouts, the help window, and two
// description lines typed, then Finish.
#pragma once

#include <string>
#include <vector>

#include "bench/frame_file.h"
#include "platform/renderer.h"

namespace bench {

// A key of the session: an ordinary code, or an extended key's scan code.
struct SessionKey {
  int code;
  bool extended;
};

std::vector<SessionKey> SessionKeys();
// The same keys as an xterm sends them, for the editor run in a pty.
std::string SessionKeyBytes();

// Runs the editor in-process in the current directory with the session's
// keys; every frame it would present, in order (unchanged ones left out).
std::vector<platform::Frame> CaptureSession();

struct ReplayCounts {
  double firstBytes = 0;  // the first, full frame
  double bytes = 0;       // all frames after the first
  double writes = 0;
  double frameMicros = 0;  // per frame, after the first
};

// Our renderer in xterm's 16-colour mode, each frame written to `fd` in one
// write, as the terminal console does.
ReplayCounts ReplayOurs(const std::vector<platform::Frame>& frames, int fd);

}  // namespace bench
