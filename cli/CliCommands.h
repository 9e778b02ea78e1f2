#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace quenmark::cli {

// Each command takes its own arguments (the command name removed) and
// returns the process exit status: 0 done, 1 failed, 2 bad usage.
int HashCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `exeDir` is the executable's folder; config.ini (unless --config names
// another) and result.xsl are read from ConfigFolder(exeDir), as the window does.
int SessionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::filesystem::path& exeDir);
// `outIsTerminal`: standard output is a terminal, which gets the page's
// text without controls; a file or a pipe gets the page byte for byte.
int SearchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const std::filesystem::path& exeDir, bool outIsTerminal = false);
// Fetches subtitles next to movie files and the movies in folders.
// `progressBar`: standard error is a terminal.
int FetchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::filesystem::path& exeDir, bool progressBar = false);

// Fits the subtitles of a movie to its audio: those named, else those beside
// it (MOVIE.LANG.EXT); a fitted one is replaced in place, --undo puts it back.
int FitCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The folder that holds the running executable.
std::filesystem::path ExecutableDir();

} // namespace quenmark::cli
