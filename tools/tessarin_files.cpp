// tessarin-files: looks after the editor's files without starting the
// editor. Parses the command line, moves to the directory of -C and runs one
// command of tools/commands.h.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/assistant_commands.h"
#include "tools/commands.h"

namespace {

constexpr const char* kUsage =
    "usage: tessarin-files [-C DIR] COMMAND [ARGS]\n"
    "       tessarin-files --help | --version\n"
    "Works on the level files of the current directory, or of DIR.\n"
    "  init                   create TSSCR.DAT and TSBEST.DAT where missing\n"
    "  check [--strict] [--words FILE]\n"
    "                         check every file; warnings fail only with --strict;\n"
    "                         words are held against FILE (default " "/usr/share/dict/words)\n"
    "  list [N]               show every level, or level N, with its words\n"
    "  words [--missing | --unused]\n"
    "                         the stored description lines; or the words of levels\n"
    "                         without a description; or descriptions no level uses\n"
    "  export FILE            write the level set and descriptions as text (- for stdout)\n"
    "  import FILE            replace them with a text's (- for stdin), checked first\n"
    "  scramble N [--moves K] [--seed S]\n"
    "                         make level N's START by K random slides from END (200)\n"
    "  solve N [--budget MS]  the blank's moves from START to END (budget 5000 ms)\n"
    "  move N M               move level N to position M, the levels between shift\n"
    "  sheet FILE [--level N] write the levels as one HTML page\n"
    "  words --fit PATTERN [--words FILE]\n"
    "                         the listed words that fit PATTERN (? any letter)\n"
    "Exit status: 0 done, 1 problems found or work refused, 2 wrong usage.\n"
    "See tessarin-files(1) for the text format.\n";

constexpr const char* kDefaultWordList = "/usr/share/dict/words";

int Usage(const std::string& reason) {
  tool::Complain(reason);
  std::fputs(kUsage, stderr);
  return tool::kUsage;
}

int Level(const std::string& arg, int& level) {
  if (arg.empty() || arg.size() > 2 || arg.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  level = std::stoi(arg);
  return level >= 1 && level <= 99 ? 0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  std::string dir;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return tool::kDone;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("tessarin-files %s\n", TT_VERSION);
    return tool::kDone;
  }
  if (i < args.size() && args[i] == "-C") {
    if (i + 1 >= args.size()) return Usage("-C needs a directory");
    dir = args[i + 1];
    i += 2;
  }
  if (i >= args.size()) return Usage("no command given");
  const std::string command = args[i++];
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

  // Everything is parsed before the program moves, so that wrong usage never
  // depends on the directory.
  bool strict = false, wordsGiven = false;
  std::string wordList = kDefaultWordList, file;
  int level = 0;
  tool::WordsMode mode = tool::WordsMode::kLines;
  tool::AssistantCall assistant;
  std::string reason;
  if (tool::IsAssistantCall(command, rest)) {
    if (!tool::ParseAssistantCall(command, rest, kDefaultWordList, assistant, reason)) return Usage(reason);
  } else if (command == "init") {
    if (!rest.empty()) return Usage("init takes no arguments");
  } else if (command == "check") {
    for (std::size_t k = 0; k < rest.size(); ++k) {
      if (rest[k] == "--strict") {
        strict = true;
      } else if (rest[k] == "--words") {
        if (k + 1 >= rest.size()) return Usage("--words needs a file");
        wordList = rest[++k];
        wordsGiven = true;
      } else {
        return Usage("check does not take '" + rest[k] + "'");
      }
    }
  } else if (command == "list") {
    if (rest.size() > 1) return Usage("list takes at most one level number");
    if (rest.size() == 1 && Level(rest[0], level) != 0)
      return Usage("'" + rest[0] + "' is not a level number 1..99");
  } else if (command == "words") {
    if (rest.size() > 1) return Usage("words takes one of --missing and --unused");
    if (rest.size() == 1) {
      if (rest[0] == "--missing")
        mode = tool::WordsMode::kMissing;
      else if (rest[0] == "--unused")
        mode = tool::WordsMode::kUnused;
      else
        return Usage("words does not take '" + rest[0] + "'");
    }
  } else if (command == "export" || command == "import") {
    if (rest.size() != 1) return Usage(command + " takes one file name, or - for standard " +
                                       (command == "export" ? "output" : "input"));
    file = rest[0];
  } else {
    return Usage("unknown command '" + command + "'");
  }

  std::error_code ec;
  tool::SetStartDir(std::filesystem::current_path(ec).string());
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
    tool::Complain(dir + ": cannot work there: " + std::strerror(errno));
    return tool::kRefused;
  }

  if (!assistant.command.empty()) return tool::RunAssistantCall(assistant);
  if (command == "init") return tool::Init();
  if (command == "check") return tool::Check(strict, wordList, wordsGiven);
  if (command == "list") return tool::List(level);
  if (command == "words") return tool::Words(mode);
  if (command == "export") return tool::Export(file);
  return tool::Import(file);
}
