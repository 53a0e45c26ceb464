// tessarin-files: looks after the editor's files without starting the
// editor. Reads the options and one command of the table below, moves to the
// directory of -C and runs the command (tools/commands.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/assistant_commands.h"
#include "tools/commands.h"

namespace {

using Args = std::vector<std::string>;
using Run = std::function<int()>;

// A command's arguments are read before the program moves, so that wrong
// usage never depends on the directory: Parse sets `run` and returns "", or
// returns what is wrong with the arguments.
struct Command {
  const char* name;
  const char* usage;  // the command and its arguments
  const char* about;  // for --help; lines after the first are indented
  // A plain function pointer, so the table's lambdas must capture nothing; each passes its
  // command's name to ParseAssistant as a literal.
  std::string (*parse)(const Args& args, Run& run);
};

constexpr const char* kDefaultWordList = "/usr/share/dict/words";

// The length and digit tests come before stoi, so it cannot throw. "07" gives 7, "0" fails the
// range, "100" the length and "+5" the digits. `level` may already be overwritten when the result
// is false.
bool LevelNumber(const std::string& arg, int& level) {
  if (arg.empty() || arg.size() > 2 || arg.find_first_not_of("0123456789") != std::string::npos)
    return false;
  level = std::stoi(arg);
  return level >= 1 && level <= 99;
}

std::string ParseInit(const Args& args, Run& run) {
  if (!args.empty()) return "init takes no arguments";
  run = [] { return tool::Init(); };
  return "";
}

// `given` tells a list named by the user from the default, even when both are the same path. The
// argument after --words is taken as the file whatever it looks like, and a second --words
// replaces the first.
std::string ParseCheck(const Args& args, Run& run) {
  bool strict = false, given = false;
  std::string list = kDefaultWordList;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--strict") {
      strict = true;
    } else if (args[k] == "--words") {
      if (k + 1 >= args.size()) return "--words needs a file";
      list = args[++k];
      given = true;
    } else {
      return "check does not take '" + args[k] + "'";
    }
  }
  // Captured by value, because `run` is called from main after this function's locals are gone.
  run = [=] { return tool::Check(strict, list, given); };
  return "";
}

std::string ParseList(const Args& args, Run& run) {
  // 0 stands for no level number given; LevelNumber does not accept 0, so the two cannot be
  // confused.
  int level = 0;
  if (args.size() > 1) return "list takes at most one level number";
  if (args.size() == 1 && !LevelNumber(args[0], level))
    return "'" + args[0] + "' is not a level number 1..99";
  run = [=] { return tool::List(level); };
  return "";
}

// The designer's assistant reads its own arguments (tools/assistant_commands.h).
std::string ParseAssistant(const char* name, const Args& args, Run& run) {
  tool::AssistantCall call;
  std::string reason;
  if (!tool::ParseAssistantCall(name, args, kDefaultWordList, call, reason)) return reason;
  run = [call] { return tool::RunAssistantCall(call); };
  return "";
}

std::string ParseWords(const Args& args, Run& run) {
  // Asked first, because the --fit form has more than one argument and the test below would refuse
  // it.
  if (tool::IsAssistantCall("words", args)) return ParseAssistant("words", args, run);
  tool::WordsMode mode = tool::WordsMode::kLines;
  if (args.size() > 1) return "words takes one of --missing and --unused";
  if (args.size() == 1) {
    if (args[0] == "--missing")
      mode = tool::WordsMode::kMissing;
    else if (args[0] == "--unused")
      mode = tool::WordsMode::kUnused;
    else
      return "words does not take '" + args[0] + "'";
  }
  run = [=] { return tool::Words(mode); };
  return "";
}

std::string ParseExport(const Args& args, Run& run) {
  if (args.size() != 1) return "export takes one file name, or - for standard output";
  run = [file = args[0]] { return tool::Export(file); };
  return "";
}

std::string ParseImport(const Args& args, Run& run) {
  tool::ImportMode mode;
  std::vector<std::string> files;
  // Options and the file may come in any order. A lone "-" is one character long, so it passes as
  // the file name for standard input, while a file whose name starts with a dash must be written
  // as ./-name.
  for (const std::string& a : args) {
    if (a == "--dry-run")
      mode.dryRun = true;
    else if (a == "--add")
      mode.add = true;
    else if (a.size() > 1 && a[0] == '-')
      return "import does not take '" + a + "'";
    else
      files.push_back(a);
  }
  if (files.size() != 1) return "import takes one file name, or - for standard input";
  run = [=] { return tool::Import(files[0], mode); };
  return "";
}

// The order here is the order --help prints. Names must differ, because the lookup in main runs
// through the whole table and the last match would win.
const Command kCommands[] = {
    {"init", "init", "create TSSCR.DAT and TSBEST.DAT where missing", ParseInit},
    {"check", "check [--strict] [--words FILE]",
     "check every file; warnings fail only with --strict;\n"
     "words are held against FILE (default /usr/share/dict/words)",
     ParseCheck},
    {"list", "list [N]", "show every level, or level N, with its words", ParseList},
    {"words", "words [--missing | --unused | --fit PATTERN [--words FILE]]",
     "the stored description lines; or the words of levels\n"
     "without a description; or descriptions no level uses;\n"
     "or the listed words that fit PATTERN (? any letter)",
     ParseWords},
    {"export", "export FILE", "write the level set and descriptions as text (- for stdout)",
     ParseExport},
    {"import", "import [--dry-run] [--add] FILE",
     "replace them with a text's (- for stdin), checked first;\n"
     "--dry-run: only say what would change; --add: append the\n"
     "text's levels and write its descriptions, keeping the rest",
     ParseImport},
    {"scramble", "scramble N [--moves K] [--seed S]",
     "make level N's START by K random slides from END (200)",
     [](const Args& a, Run& r) { return ParseAssistant("scramble", a, r); }},
    {"solve", "solve N [--budget MS]", "the blank's moves from START to END (budget 5000 ms)",
     [](const Args& a, Run& r) { return ParseAssistant("solve", a, r); }},
    {"move", "move N M", "move level N to position M, the levels between shift",
     [](const Args& a, Run& r) { return ParseAssistant("move", a, r); }},
    {"sheet", "sheet FILE [--level N]", "write the levels as one HTML page",
     [](const Args& a, Run& r) { return ParseAssistant("sheet", a, r); }},
};

void PrintHelp() {
  std::printf("usage: tessarin-files [-C DIR] COMMAND [ARGS]\n"
              "       tessarin-files -h | --help | --version\n"
              "Works on the level files of the current directory, or of DIR.\n");
  // Column where the descriptions start. A usage of up to 23 characters, indent included, is
  // padded to it, which leaves at least two spaces. "  sheet FILE [--level N]" has 24, so its
  // description starts on the next line.
  constexpr std::size_t kWidth = 25;
  for (const Command& c : kCommands) {
    std::string line = std::string("  ") + c.usage;
    line += line.size() < kWidth - 1 ? std::string(kWidth - line.size(), ' ')
                                     : "\n" + std::string(kWidth, ' ');
    for (const char* p = c.about; *p; ++p) line += *p == '\n' ? "\n" + std::string(kWidth, ' ') : std::string(1, *p);
    std::printf("%s\n", line.c_str());
  }
  std::printf("Exit status: 0 done, 1 problems found or work refused, 2 wrong usage.\n"
              "See tessarin-files(1) for the text format.\n");
}

int UsageError(const std::string& reason) {
  tool::Complain(reason + "; see 'tessarin-files --help'");
  return tool::kUsage;
}

// Standard output is written to the end or the command fails: a full disk
// or a closed pipe is a problem like any other.
int FinishOutput(int status) {
  // Cleared so that an error left from the command's work is not reported as the reason here.
  // ferror catches a write that failed earlier, when a full buffer was written out, even if this
  // last flush succeeds; errno may then be 0 and the general text is used. A failure here replaces
  // the command's own status.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  tool::Complain(std::string("standard output: cannot be written: ") +
                 (errno != 0 ? std::strerror(errno) : "write error"));
  return tool::kRefused;
}

}  // namespace

int main(int argc, char** argv) {
  const Args args(argv + 1, argv + argc);
  std::string dir;
  bool help = false, version = false;
  std::size_t i = 0;
  // Stops at the first argument that is empty or does not start with a dash: the command. In `-C
  // DIR list 3` the loop ends with i at 2, and "3" is left for the command to parse.
  for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
    if (args[i] == "-C") {
      if (i + 1 >= args.size()) return UsageError("-C needs a directory");
      if (!dir.empty()) return UsageError("-C is given twice");
      dir = args[++i];
    } else if (args[i] == "-h" || args[i] == "--help") {
      help = true;
    } else if (args[i] == "--version") {
      version = true;
    } else {
      return UsageError("unknown option '" + args[i] + "'");
    }
  }
  const Command* command = nullptr;
  Args rest;
  if (i < args.size()) {
    for (const Command& c : kCommands)
      if (args[i] == c.name) command = &c;
    if (command == nullptr) return UsageError("unknown command '" + args[i] + "'");
    rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    // Help asked for anywhere after a known command wins over faults in its other arguments, since
    // they are not parsed then: `list 1 2 --help` prints the help. An unknown command has been
    // refused before this.
    for (const std::string& a : rest) help = help || a == "-h" || a == "--help";
  }
  if (help) {
    PrintHelp();
    return FinishOutput(tool::kDone);
  }
  if (version) {
    std::printf("tessarin-files %s\n", TT_VERSION);
    return FinishOutput(tool::kDone);
  }
  if (command == nullptr) return UsageError("no command given");
  Run run;
  // Each parser sets `run` before it returns "", so past this line `run` can be called.
  if (const std::string wrong = command->parse(rest, run); !wrong.empty()) return UsageError(wrong);

  std::error_code ec;
  // Noted before chdir, after which the starting directory could no longer be asked for. The
  // error_code form does not throw; if the directory cannot be found out, an empty string is
  // passed on.
  tool::SetStartDir(std::filesystem::current_path(ec).string());
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
    tool::Complain(dir + ": cannot work there: " + std::strerror(errno));
    return tool::kRefused;
  }
  // The command has finished when FinishOutput is entered, so the flush covers all it printed.
  return FinishOutput(run());
}
