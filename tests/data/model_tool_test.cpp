// pelmira-model, run as its users run it, on small model files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ModelTool : public testing::Test {
 protected:
  ModelTool() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmira-tool-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~ModelTool() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Runs the tool with args, standard output and error caught in files.
  ToolRun Tool(const std::vector<std::string>& args) {
    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv = {const_cast<char*>(PELMIRA_MODEL_TOOL)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, PELMIRA_MODEL_TOOL, &actions, nullptr, argv.data(), environ) == 0)
      waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
  }

  std::filesystem::path dir_;
};

const char kSquare[] =
    "4 2\n"
    "0 0 0\n1 0 0\n1 1 0\n0 1 0.5\n"
    "0 0 1\n0 0 1\n0 0 1\n0 0 1\n"
    "255 0 0 255\n0 255 0 255\n0 0 255 255\n9 9 9 255\n"
    "0 0\n1 0\n1 1\n0 1\n"
    "0 1 2\n0 2 3\n";

TEST_F(ModelTool, DumpListsTheModelAsLoaded) {
  const std::string file = Write("square.txt", kSquare);
  const ToolRun run = Tool({"dump", file});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "v=4 i=2\n"
            "vertices 4\n"
            "triangles 2\n"
            "position 0 0 -0 0\n"
            "position 1 1 -0 0\n"
            "position 2 1 -0 1\n"
            "position 3 0 -0.5 1\n"
            "normal 0 0 0 1\n"
            "normal 1 0 0 1\n"
            "normal 2 0 0 1\n"
            "normal 3 0 0 1\n"
            "colour 0 255 0 0 255\n"
            "colour 1 0 255 0 255\n"
            "colour 2 0 0 255 255\n"
            "colour 3 9 9 9 255\n"
            "texcoord 0 0 0\n"
            "texcoord 1 1 0\n"
            "texcoord 2 1 1\n"
            "texcoord 3 0 1\n"
            "index 0 0 1 2\n"
            "index 1 0 2 3\n");
}

// Floats are printed so that they read back to the same bits.
TEST_F(ModelTool, DumpPrintsFloatsInFull) {
  const std::string file = Write("odd.txt", "1 0 0.1 -inf 16777217 nan 1e-45 3.4028235e38 7 7 7 7 -0.0 0.3\n");
  const ToolRun run = Tool({"dump", file});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            "v=1 i=0\nvertices 1\ntriangles 0\n"
            "position 0 0.100000001 -16777216 -inf\n"
            "normal 0 nan 1.40129846e-45 3.40282347e+38\n"
            "colour 0 7 7 7 7\n"
            "texcoord 0 -0 0.300000012\n");
  EXPECT_NE(run.err.find("warning: line 1, column 9: the position y of vertex 0 reads as -inf"), std::string::npos)
      << run.err;
}

TEST_F(ModelTool, CheckReportsCountsBoundsAndIndices) {
  const std::string file = Write("square.txt", kSquare);
  const ToolRun run = Tool({"check", file});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "v=4 i=2\nfile: " + file +
                         "\nvertices: 4\ntriangles: 2\nbounds: x 0 to 1, y -0.5 to -0, z 0 to 1\n"
                         "indices: 0 to 3\nproblems: none\n");
}

// Files that load, with what is amiss in them.
TEST_F(ModelTool, CheckNamesProblemsAndWhere) {
  struct Case {
    const char* what;
    std::string file;
    std::string problem;
  } const cases[] = {
      {"empty file", "", "problem: the file is empty; it loads as an empty model\n"},
      {"binary noise", std::string("\x8f\x01\xfe\x00 7", 6),
       "problem: line 1, column 1: '\\x8f\\x01\\xfe\\x00' is not a number where the vertex count should be; "
       "a count that is not read is 0\n"},
      {"byte order mark", "\xef\xbb\xbf" "0 0\n",
       "problem: the file starts with a UTF-8 byte order mark, which is not a number; save it without one\n"},
      {"word among numbers", "1 0\n1 2 3\n0 x 1\n" + std::string(30, ' '),
       "problem: line 3, column 3: 'x' is not a number where the normal y of vertex 0 should be; values not read "
       "are zero\n"},
      {"file cut short", "1 0\n1 2 3\n0 0 1\n" + std::string(30, ' '),
       "problem: the file ends before the colour red of vertex 0; the values that are not there are zero\n"},
      {"colour out of range", "1 0\n0 0 0 0 0 1\n1 2 300 4\n0 0\n",
       "problem: line 3, column 5: the colour blue of vertex 0 '300' is outside 0 to 255; only its low 8 bits are "
       "kept (44)\n"},
      {"index that wraps", "1 1\n0 0 0 0 0 1\n1 2 3 4\n0 0\n0 65536 0\n",
       "problem: line 5, column 3: the second index of triangle 0 '65536' is outside 0 to 65535; only its low 16 "
       "bits are kept (0)\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool({"check", Write("model.txt", c.file)});
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_NE(run.out.find(c.problem), std::string::npos) << c.what << "\n" << run.out;
    EXPECT_EQ(run.err, "") << c.what;
  }
}

// Files that do not load: one line on standard error says why, for both
// commands.
TEST_F(ModelTool, SaysWhyAFileDoesNotLoad) {
  std::filesystem::create_directory(dir_ / "folder");
  struct Case {
    const char* what;
    std::string path;
    std::string why;
  } const cases[] = {
      {"missing file", (dir_ / "nothing.txt").string(), "cannot open: No such file or directory"},
      {"directory", (dir_ / "folder").string(), "is a directory, not a model file"},
      {"unreadable file", "/proc/self/mem", "cannot read: Input/output error"},
      {"negative count", Write("negative.txt", "4\n-2\n"), "line 2, column 1: the triangle count -2 is negative"},
      {"counts too large", Write("large.txt", "100 2\n0 0 0\n"),
       "100 vertices and 2 triangles call for 1206 numbers, which take at least 2411 bytes after the counts, but "
       "only 7 follow"},
      {"index out of range", Write("index.txt", "1 1\n0 0 0 0 0 1\n1 2 3 4\n0 0\n0 0\n  9\n"),
       "line 6, column 3: triangle 0 uses vertex 9, but the vertices are numbered 0 to 0"},
      {"triangles without vertices", Write("novertex.txt", "0 1 0 0 0\n"),
       "the model has triangles (1) but no vertices"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"check", "dump"}) {
      const ToolRun run = Tool({command, c.path});
      EXPECT_EQ(run.exit_code, 1) << c.what << " " << command;
      EXPECT_EQ(run.err, "pelmira-model: " + c.path + ": " + c.why + "\n") << c.what << " " << command;
      // Only the loader's own count line, when it got as far as the counts.
      EXPECT_TRUE(run.out.empty() || (run.out.rfind("v=", 0) == 0 && run.out.find('\n') == run.out.size() - 1))
          << c.what << " " << command << "\n" << run.out;
    }
  }
}

TEST_F(ModelTool, CommandLine) {
  const std::string file = Write("square.txt", kSquare);
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out_starts;
    std::string err;
  } const cases[] = {
      {{"--help"}, 0, "Usage: pelmira-model COMMAND FILE\n", ""},
      {{"-h"}, 0, "Usage: pelmira-model COMMAND FILE\n", ""},
      {{"check", "--help"}, 0, "Usage: pelmira-model check FILE\n", ""},
      {{"dump", file, "--help"}, 0, "Usage: pelmira-model dump FILE\n", ""},
      {{}, 2, "", "pelmira-model: no command given (try 'pelmira-model --help')\n"},
      {{"show", file}, 2, "", "pelmira-model: unknown command 'show' (try 'pelmira-model --help')\n"},
      {{"check"}, 2, "", "pelmira-model: no FILE given (try 'pelmira-model check --help')\n"},
      {{"dump", file, file}, 2, "", "pelmira-model: one FILE only (try 'pelmira-model dump --help')\n"},
      {{"check", "-x", file}, 2, "", "pelmira-model: unknown option '-x' (try 'pelmira-model check --help')\n"},
      {{"check", "--", file}, 0, "v=4 i=2\nfile: ", ""},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    EXPECT_EQ(run.exit_code, c.exit_code) << shown;
    EXPECT_EQ(run.out.substr(0, c.out_starts.size()), c.out_starts) << shown;
    if (c.out_starts.empty()) {
      EXPECT_EQ(run.out, "") << shown;
    }
    EXPECT_EQ(run.err, c.err) << shown;
  }
}

}  // namespace
