// pelmira-model, run as its users run it, on small model files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "../support/ScratchDir.h"

// Each test runs the pelmira-model program as a process of its own and compares its exit code,
// standard output and standard error with expected text, much of it word for word, so a change to
// the tool's wording has to be made here too. A test writes its input to the scratch directory,
// hands the arguments to Tool and judges the ToolRun it gets back. The import tests chain runs:
// what import writes is read again by check, which has to find it sound. Exit codes follow one
// scheme throughout: 0 for success, 1 for a file that is refused, 2 for a wrong command line.
extern char** environ;

namespace {

// exit_code is -1 when the tool did not end by itself, because it was killed by a signal or never
// started, so it matches none of the codes the tests expect.
struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

// Answers an empty string for a file that cannot be opened as well as for an empty one. Binary
// mode keeps each byte as the tool wrote it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ModelTool : public ScratchDirTest {
 protected:
  // Runs the tool with args, standard output and error caught in files.
  ToolRun Tool(const std::vector<std::string>& args) {
    // Every run in a test uses these same two files. O_TRUNC below empties them for the next run,
    // and their text is copied into the ToolRun before Tool returns, so earlier results stay
    // valid.
    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens happen in the child before the tool starts, so the test's own standard output
    // and error are never redirected.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The first entry is the program's own name, by convention. The casts only satisfy the
    // signature of posix_spawn, which takes pointers to non-const char. The other pointers lead
    // into args, which has to outlive the spawn, and the list has to end with a null pointer.
    std::vector<char*> argv = {const_cast<char*>(PELMIRA_MODEL_TOOL)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int status = -1;
    // posix_spawn answers 0 or an error number. When it fails there is no child to wait for, and
    // status keeps its -1, which WIFEXITED does not take for a normal exit, so the run reports
    // exit code -1.
    if (posix_spawn(&pid, PELMIRA_MODEL_TOOL, &actions, nullptr, argv.data(), environ) == 0) {
      // A tool that hangs fails the test instead of stopping the suite.
      for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        // With WNOHANG, waitpid answers 0 while the child still runs. 3000 rounds with a sleep of
        // 10 ms each make the 30 s.
        if (waited == 3000) {
          // SIGKILL cannot be caught or ignored, so the blocking waitpid after it returns and
          // reaps the child. status then tells of a signal, which makes the exit code -1.
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          ADD_FAILURE() << "pelmira-model still ran after 30 s";
          break;
        }
        usleep(10000);
      }
    }
    posix_spawn_file_actions_destroy(&actions);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
  }
};

// The file holds the two counts, then whole sections one after the other: all positions, all
// normals, all colours, all texture coordinates, all indices. Vertex 3 alone has a third
// coordinate other than 0, which shows where the loader puts that value.
const char kSquare[] =
    "4 2\n"
    "0 0 0\n1 0 0\n1 1 0\n0 1 0.5\n"
    "0 0 1\n0 0 1\n0 0 1\n0 0 1\n"
    "255 0 0 255\n0 255 0 255\n0 0 255 255\n9 9 9 255\n"
    "0 0\n1 0\n1 1\n0 1\n"
    "0 1 2\n0 2 3\n";

// A position a b c in the file is loaded as a, -c, b: vertex 3, written 0 1 0.5, is listed as 0
// -0.5 1, and a third value of 0 becomes -0. Normals, colours and texture coordinates keep their
// written order.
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
  // Nine significant digits are enough to tell any two floats apart. 16777217 is 2^24 + 1, which
  // no float holds, so it loads as 16777216, and 1e-45 loads as the smallest float above 0. The
  // position is reordered and negated here too: -inf, written second, is listed third.
  EXPECT_EQ(run.out,
            "v=1 i=0\nvertices 1\ntriangles 0\n"
            "position 0 0.100000001 -16777216 -inf\n"
            "normal 0 nan 1.40129846e-45 3.40282347e+38\n"
            "colour 0 7 7 7 7\n"
            "texcoord 0 -0 0.300000012\n");
  // The warning names the value by its place in the file, so -inf is position y although dump
  // lists it third. The text is searched for rather than compared whole, since the nan in the same
  // file is not finite either.
  EXPECT_NE(run.err.find(
                "warning: line 1, column 9: the position y of vertex 0 is written -inf, which is not a finite number"),
            std::string::npos)
      << run.err;
}

TEST_F(ModelTool, CheckReportsCountsBoundsAndIndices) {
  const std::string file = Write("square.txt", kSquare);
  const ToolRun run = Tool({"check", file});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  // The bounds are those of the loaded positions: y runs from -0.5 to -0 because it is the negated
  // third value of the file, and z, the height, is the second.
  EXPECT_EQ(run.out, "v=4 i=2\nfile: " + file +
                         "\nvertices: 4\ntriangles: 2\nbounds: x 0 to 1, y -0.5 to -0, z 0 to 1\n"
                         "indices: 0 to 3\nproblems: none\n");
}

// Where a file's first hole starts.
int64_t HoleAt(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  // A file without holes counts as having one at its very end, so the answer is then its length.
  // Where the first hole of a sparse file starts depends on the file system's block size, which is
  // why the test asks instead of writing down a number.
  const int64_t hole = lseek(fd, 0, SEEK_HOLE);
  close(fd);
  return hole;
}

// Puts a comma before a digit when the digits from there on are a multiple of three: in 67600 that
// is so at the third digit, giving 67,600. The test for k > 0 keeps 134162 from starting with a
// comma. v has to be 0 or more, as a minus sign would be counted as a digit.
std::string Thousands(int64_t v) {
  std::string digits = std::to_string(v), out;
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

// A one-triangle model file with these positions and normals.
std::string Triangle(const std::string& positions, const std::string& normals) {
  return "3 1\n" + positions + "\n" + normals +
         "\n255 255 255 255 255 255 255 255 255 255 255 255\n0 0 0 0 0 0\n0 1 2\n";
}
// The third value of a normal points up, while the height of a position is its second value in the
// file.
const char kUp[] = "0 0 1  0 0 1  0 0 1";

// Files that load, with what is amiss in them.
TEST_F(ModelTool, CheckNamesProblemsAndWhere) {
  // The binary noise is given its length of 6, since a plain literal would end at its zero byte.
  // The byte order mark is a literal of its own because a hex escape would swallow the 0 after it.
  // Values out of range keep their low bits: 300 - 256 = 44 for a colour, 65536 - 65536 = 0 for an
  // index.
  struct Case {
    const char* what;
    std::string file;
    std::string problem;
  } const cases[] = {
      {"empty file", "", "problem: the file is empty; it loads as an empty model\n"},
      {"binary noise", std::string("\x8f\x01\xfe\x00 7", 6),
       "problem: line 1, column 1: '\\x8f\\x01\\xfe\\x00' is not a whole number where the vertex count should be; "
       "it and the rest of its section load as 0"},
      {"byte order mark",
       "\xef\xbb\xbf"
       "0 0\n",
       "problem: the file starts with a UTF-8 byte order mark, which is not a number; save it without one\n"},
      {"word among numbers", "1 0\n1 2 3\n0 x 1\n" + std::string(30, ' '),
       "problem: line 3, column 3: 'x' is not a number where the normal y of vertex 0 should be; it and the rest "
       "of its section load as 0, and the next section is read from here\n"},
      {"file cut short", "1 0\n1 2 3\n0 0 1\n" + std::string(30, ' '),
       "problem: the file ends before the red colour of vertex 0; it and the values after it load as 0\n"},
      {"colour out of range", "1 0\n0 0 0 0 0 1\n1 2 300 4\n0 0\n",
       "problem: line 3, column 5: the blue colour of vertex 0 is written 300, outside 0 to 255; it loads as its "
       "low 8 bits, 44\n"},
      {"index that wraps", "1 1\n0 0 0 0 0 1\n1 2 3 4\n0 0\n0 65536 0\n",
       "problem: line 5, column 3: the second index of triangle 0 is written 65536, outside 0 to 65535; it loads "
       "as its low 16 bits, 0\n"},
      {"model in metres", Triangle("0 0 0  1240 0 0  0 0 800", kUp),
       "problem: the model is 1,240 units wide; the viewer shows about 1 unit: use import --fit\n"},
      {"model in kilometres", Triangle("0 0 0  0.05 0 0  0 0 0.01", kUp),
       "problem: the model is 0.05 units wide; the viewer shows about 1 unit: use import --fit\n"},
      {"model off the square", Triangle("5 0 0  6 0 0  5 0 -1", kUp),
       "problem: the model's middle is at x 5.5, y 0.5, off the viewer's square -0.5 to 0.5: use import --fit\n"},
      {"model written z up", Triangle("0 0 0  0.5 0 0  0 1.5 0", kUp),
       "problem: the model is 1.5 units tall but 0.5 wide: written with another up axis?"},
      {"model above the ground", Triangle("0 0.3 0  1 0.3 0  0 0.4 1", kUp),
       "problem: the model's lowest point is at height 0.3, but the viewer's ground is at 0: use import --fit\n"},
      {"normals too long", Triangle("0 0 0  1 0 0  0 0 1", "0 0 1  0 0 2  0 0 1"),
       "problem: 1 of 3 normals are not of unit length (the first, of vertex 1, is 2 long); the lighting comes out "
       "too bright or too dark\n"},
      {"normals of no length", Triangle("0 0 0  1 0 0  0 0 1", "0 0 0  0 0 1  0 0 0"),
       "problem: 2 of 3 normals are not of unit length (the first, of vertex 0, is 0 long)"},
      {"normals facing down", Triangle("0 0 0  1 0 0  0 0 1", "0 0 -1  0 0 -1  0 0 1"),
       "problem: 2 normals on the model's upper half face down, 1 up (the first down, of vertex 0): the model is lit "
       "from below; normals are read as written, with the third value up\n"},
  };
  for (const Case& c : cases) {
    // Problems do not make check fail: it exits with 0 and lists them on standard output, leaving
    // standard error empty. Each case overwrites the same model.txt.
    const ToolRun run = Tool({"check", Write("model.txt", c.file)});
    EXPECT_EQ(run.exit_code, 0) << c.what;
    // Only the named problem is looked for, so a case may give rise to others as well without
    // failing.
    EXPECT_NE(run.out.find(c.problem), std::string::npos) << c.what << "\n" << run.out;
    EXPECT_EQ(run.err, "") << c.what;
  }
}

// Files that do not load: one line on standard error says why, for both
// commands.
TEST_F(ModelTool, SaysWhyAFileDoesNotLoad) {
  std::filesystem::create_directory(dir_ / "folder");
  const std::string pipe = (dir_ / "pipe.txt").string();
  // Nothing ever writes to this pipe, so a plain blocking open for reading would wait forever. The
  // tool has to recognise the pipe first, or the time limit in Tool ends the run.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Counts whose index count overflows the drawing's int, and counts that a
  // sparse file (4 KiB on disk, 4 GB long) seems to have room for.
  const std::string overflow = Write("overflow.txt", "1 715827883"), sparse = Write("sparse.txt", "1 700000000");
  // truncate lengthens the file without writing data, so it takes almost no disk space. 715827883
  // is the smallest triangle count that overflows: times 3 it is 2147483649, while one triangle
  // fewer gives 2147483646, which still fits an int.
  ASSERT_EQ(truncate(overflow.c_str(), 4294967296), 0);
  // One vertex has 12 numbers and 700000000 triangles have 2100000000. With one digit each and a
  // separator between them that is 2 * 2100000012 - 1 = 4200000023 bytes. The file is longer than
  // that, so its length alone would let the counts pass; only the hole gives it away. The 11 taken
  // off HoleAt below is the length of the counts' text.
  ASSERT_EQ(truncate(sparse.c_str(), 4300000000), 0);
  // The path goes into the expected message as given, and why is all that follows it.
  // /proc/self/mem can be opened, but reading from its start fails because nothing is mapped at
  // address 0.
  struct Case {
    const char* what;
    std::string path;
    std::string why;
  } const cases[] = {
      {"missing file", (dir_ / "nothing.txt").string(), "cannot open: No such file or directory"},
      {"directory", (dir_ / "folder").string(), "is a directory, not a model file"},
      {"unreadable file", "/proc/self/mem", "cannot read: Input/output error"},
      {"negative count", Write("negative.txt", "4\n-2\n"), "line 2, column 1: the triangle count -2 is negative"},
      {"index out of range", Write("index.txt", "1 1\n0 0 0 0 0 1\n1 2 3 4\n0 0\n0 0\n  9\n"),
       "line 6, column 3: triangle 0 uses vertex 9, but the vertices are numbered 0 to 0"},
      {"triangles without vertices", Write("novertex.txt", "0 1 0 0 0\n"),
       "the model has triangles (1) but no vertices"},
      {"named pipe", pipe, "is a named pipe, not a model file"},
      {"device", "/dev/zero", "is a device, not a model file"},
      {"index count past int", overflow,
       "line 1, column 3: the triangle count 715827883 calls for 2147483649 indices, more than the drawing can count "
       "(2147483647)"},
      {"sparse file", sparse,
       "1 vertices and 700000000 triangles take 4,200,000,048 bytes of arrays; counts that large load only from a "
       "file that can spell their numbers (at least 4,200,000,023 bytes after the counts), and only " +
           Thousands(HoleAt(sparse) - 11) + " follow before the file's first hole, which reads as zeros"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"check", "dump"}) {
      const ToolRun run = Tool({command, c.path});
      EXPECT_EQ(run.exit_code, 1) << c.what << " " << command;
      EXPECT_EQ(run.err, "pelmira-model: " + c.path + ": " + c.why + "\n") << c.what << " " << command;
      // Only the loader's own count line, when it got as far as the counts.
      EXPECT_TRUE(run.out.empty() || (run.out.rfind("v=", 0) == 0 && run.out.find('\n') == run.out.size() - 1))
          << c.what << " " << command << "\n"
          << run.out;
    }
  }
}

// Files under /proc say they are empty; what they hold is read instead.
// A file whose size the file system cannot tell loads as read: /proc/self/stat
// starts with the process number, taken for the vertex count, and the words
// after it are no numbers.
TEST_F(ModelTool, SizesTheFileSystemCannotTellAreRead) {
  const ToolRun run = Tool({"check", "/proc/self/stat"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The process number differs from run to run, so a pattern stands in for the count. The second
  // field of the file is the command name in parentheses, which is no number, hence 0 triangles.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\nvertices: [1-9][0-9]*\ntriangles: 0\n"))) << run.out;
}

TEST_F(ModelTool, ImportWritesAModelThatSitsInTheFrame) {
  // A box in metres, far from the origin, y up: check finds it too wide; imported, nothing.
  const std::string obj = Write("box.obj",
                                "v 1000 0 0\nv 2240 0 0\nv 2240 0 600\nv 1000 0 600\nv 1620 90 300\n"
                                "f 1 5 2\nf 2 5 3\nf 3 5 4\nf 4 5 1\n");
  const std::string out = (dir_ / "box.txt").string();
  const ToolRun run = Tool({"import", obj, out});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "read: " + obj +
                         ", y up: 5 vertices, 4 triangles\nnormals: made smooth where the file has none\n"
                         "texture coordinates: laid flat over the ground, north up\nwrote: " +
                         out + ": 5 vertices, 4 triangles, fitted to the viewer's frame\n");
  const ToolRun check = Tool({"check", out});
  EXPECT_EQ(check.exit_code, 0);
  // The box is 1240 wide, so fitting divides by 1240 and centres it: the depth of 600 becomes
  // 0.483871, half of it on each side of 0, and the height of 90 becomes 0.0725806, standing on 0.
  EXPECT_NE(check.out.find("bounds: x -0.5 to 0.5, y -0.241935 to 0.241935, z 0 to 0.0725806\n"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("problems: none\n"), std::string::npos) << check.out;
  // Writes over the fitted file, so the check after it measures the model in its own units: 2240 -
  // 1000 = 1,240.
  const ToolRun kept = Tool({"import", "--no-fit", obj, out});
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_NE(Tool({"check", out})
                .out.find("problem: the model is 1,240 units wide; the viewer shows about 1 unit: use "
                          "import --fit\n"),
            std::string::npos);
}

// A binary PLY of a side x side grid, z up: (side - 1)^2 * 2 triangles.
std::string GridPly(int side) {
  // The types named in this header have to match what put writes below, byte for byte: three
  // floats for a vertex, then for a face one byte with the number of corners and an int for each
  // corner.
  std::string out = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(side * side) +
                    "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                    std::to_string(2 * (side - 1) * (side - 1)) +
                    "\nproperty list uchar int vertex_indices\nend_header\n";
  // Appends the bytes of v as they lie in memory, which is the little-endian order the header
  // promises on a little-endian machine such as x86-64. The size follows from the argument's type,
  // so the casts at the calls matter: an int passed for a coordinate would be written with the
  // wrong bits.
  auto put = [&out](auto v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  // The heights run unevenly from 0 to 4, so the surface is not flat and cannot lose vertices
  // without some error in its shape.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) put(float(x)), put(float(y)), put(float((x * 7 + y * 3) % 5));
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      // a is the cell's first corner, and the two triangles share the diagonal from a to a + side
      // + 1. With side 3, the cell at x 1, y 0 has a = 1 and gives the triangles 1 2 5 and 1 5 4.
      const int a = y * side + x;
      put(uint8_t{3}), put(a), put(a + 1), put(a + side + 1);
      put(uint8_t{3}), put(a), put(a + side + 1), put(a + side);
    }
  }
  return out;
}

TEST_F(ModelTool, ImportSimplifiesOrRefusesABigModel) {
  // 260 * 260 = 67600 vertices, a little over the 65536 that 16-bit indices can number, and 2 *
  // 259 * 259 = 134162 triangles.
  const std::string ply = Write("grid.ply", GridPly(260));
  const std::string out = (dir_ / "grid.txt").string();
  const ToolRun refused = Tool({"import", "--no-simplify", ply, out});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "pelmira-model: " + ply +
                             ": 67600 vertices, more than a model file can use (65536); leave out --no-simplify to "
                             "simplify it\n");
  // A refused import must not leave a file behind. This has to be checked before the next run,
  // which writes to the same path.
  EXPECT_FALSE(std::filesystem::exists(out));
  const ToolRun run = Tool({"import", ply, out});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The counts read are exact, but the simplified ones are matched loosely: 60,000 to 65,999
  // vertices pass, so the simplifier may stop at a slightly different point but not throw away far
  // more than it needs to.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\nsimplified: 67,600 vertices and 134,162 triangles to "
                                                    "6[0-5],[0-9]{3} vertices and [0-9,]+ triangles, error "
                                                    "[0-9.e-]+% of the model's size\n")))
      << run.out;
  const ToolRun check = Tool({"check", out});
  EXPECT_EQ(check.exit_code, 0);
  // The importer gives a model without colours white, which check rightly
  // finds: relief will not show. Nothing else.
  std::string problems = check.out.substr(check.out.find("indices: "));
  // Drops the rest of the indices line, so that only the report on problems is left to compare.
  problems.erase(0, problems.find('\n') + 1);
  // A first newline that is also the last character means there is one line only, so no second
  // problem can hide behind the one about white colours.
  EXPECT_TRUE(problems == "problems: none\n" || (problems.rfind("problem: every vertex colour is white", 0) == 0 &&
                                                 problems.find('\n') == problems.size() - 1))
      << check.out;
}

TEST_F(ModelTool, ImportRefusesWhatIsNoModel) {
  const std::string pipe = (dir_ / "pipe.obj").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ / "folder");
  // A valid model, so that the folder given as OUT is the only reason left for a refusal.
  const std::string obj = Write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n");
  // err is the start of the message after the program's name. Left empty, it stands for the
  // general refusal to read the input as a 3-D model, whose closing detail is not compared.
  struct Case {
    const char* what;
    std::string in, out, err;
  } const cases[] = {
      {"pipe", pipe, "o.txt", pipe + ": not a regular file"},
      {"words", Write("words.txt", "no model here\n"), "o.txt", ""},
      {"folder as OUT", obj, (dir_ / "folder").string(), (dir_ / "folder").string() + ": is a folder"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool({"import", c.in, c.out});
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(run.err.rfind("pelmira-model: " + (c.err.empty() ? c.in + ": cannot read as a 3-D model: " : c.err), 0),
              0u)
        << c.what << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what << ": " << run.err;
  }
}

TEST_F(ModelTool, CommandLine) {
  const std::string file = Write("square.txt", kSquare);
  // out_starts is only the beginning of the expected output, since help texts and reports go on
  // after it, while err is the whole of standard error. The cases also fix how arguments are read:
  // --help wins even after a FILE, -- ends the options, and an option of import is unknown to
  // check.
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
      {{"--version"}, 0, "pelmira-model 1.0.0\n", ""},
      {{"--bogus"}, 2, "", "pelmira-model: unknown option '--bogus' (try 'pelmira-model --help')\n"},
      {{"import", "--help"}, 0, "Usage: pelmira-model import IN OUT", ""},
      {{"import", file}, 2, "", "pelmira-model: import needs IN and OUT (try 'pelmira-model import --help')\n"},
      {{"import", file, "a", "b"}, 2, "", "pelmira-model: IN and OUT only (try 'pelmira-model import --help')\n"},
      {{"import", "--up", "x", file, "o"},
       2,
       "",
       "pelmira-model: --up takes y or z, not 'x' (try 'pelmira-model import --help')\n"},
      {{"import", file, "o", "--up"}, 2, "", "pelmira-model: --up needs y or z (try 'pelmira-model import --help')\n"},
      {{"import", "--scale", "-1", file, "o"},
       2,
       "",
       "pelmira-model: --scale takes a number above 0, not '-1' (try 'pelmira-model import --help')\n"},
      {{"import", "--scale", "2x", file, "o"},
       2,
       "",
       "pelmira-model: --scale takes a number above 0, not '2x' (try 'pelmira-model import --help')\n"},
      {{"import", "--fit", "--scale", "2", file, "o"},
       2,
       "",
       "pelmira-model: --scale keeps the model's own place; it does not go with --fit (try 'pelmira-model import "
       "--help')\n"},
      {{"check", "--no-fit", file},
       2,
       "",
       "pelmira-model: unknown option '--no-fit' (try 'pelmira-model check --help')\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    EXPECT_EQ(run.exit_code, c.exit_code) << shown;
    EXPECT_EQ(run.out.substr(0, c.out_starts.size()), c.out_starts) << shown;
    // An empty prefix matches any output, so the comparison above proves nothing for these cases;
    // here the output has to be empty as well.
    if (c.out_starts.empty()) {
      EXPECT_EQ(run.out, "") << shown;
    }
    EXPECT_EQ(run.err, c.err) << shown;
  }
}

}  // namespace
