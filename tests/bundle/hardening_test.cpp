// pelmira-bundle against inputs made to hurt it and against interruptions: every
// crafted input is refused in one line without hanging, every fault inside the
// reader becomes one line, and neither leaves anything behind or loses the
// bundle already in place.
#include <fcntl.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/ScratchDir.h"
#include "BundleInputs.h"
#include "data.h"

// Runs the bundle tool as a separate process on inputs written to a scratch folder and judges it
// by exit code, signal, printed text and the files left on disk. Start spawns it with its output
// going to numbered files, Finish waits under a time limit and gathers a ToolRun, and Tool joins
// the two where no overlap is needed. Tables of RefusalCase end in ExpectRefused, which holds the
// rules shared by refusals. Fault tests preload a shim steered by environment variables, and the
// Interrupted fixture uses it to hold a build open at a known point. Finished bundles are loaded
// with SetupModelData, whose vertex count also tells an old bundle from a new one.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Finish fills this in. A run killed for taking too long has timedOut set and exitCode -1, and
// normally signal SIGKILL as well, so check timedOut before reading anything into the signal.
struct ToolRun {
  int exitCode = -1;  // -1: ended by a signal or killed for taking too long
  int signal = 0;
  bool timedOut = false;
  std::string out, err;
};

// The loader keeps its model in globals, so they are freed before the load and again after it, and
// the count is copied out in between. A failed load gives -1, which no real vertex count can
// equal.
int LoadedVertices(const std::string& model) {
  FreeModelData();
  const int n = SetupModelData(model.c_str()) ? num_model_vertices : -1;
  FreeModelData();
  return n;
}

// A GDAL raster edited in memory and written as a GeoTIFF.
void Rewrite(const std::string& from, const std::string& to, const std::function<void(GDALDatasetH)>& edit) {
  // The source is opened read-only and the edit is made on a copy held in memory, so one good file
  // can serve as the base of many bad ones.
  GDALDatasetH src = GDALOpen(from.c_str(), GA_ReadOnly);
  // A fatal assertion in a void helper returns from the helper only; the calling test goes on.
  ASSERT_NE(src, nullptr) << from;
  GDALDatasetH mem = GDALCreateCopy(GDALGetDriverByName("MEM"), "", src, FALSE, nullptr, nullptr, nullptr);
  GDALClose(src);
  edit(mem);
  // Closing the new dataset is what flushes the GeoTIFF to disk, so it must happen before the tool
  // is started on it.
  GDALClose(GDALCreateCopy(GDALGetDriverByName("GTiff"), to.c_str(), mem, FALSE, nullptr, nullptr, nullptr));
  GDALClose(mem);
}

// Writes a window of one cell in band 1. Column and row count from zero at the top left, and the
// two trailing zeros ask GDAL for its default packed spacing.
void SetCell(GDALDatasetH ds, int col, int row, float value) {
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, col, row, 1, 1, &value, 1, 1, GDT_Float32, 0, 0), CE_None);
}

// A VRT of the test ground's size; `georeferenced`: over the test ground in UTM 33N.
std::string Vrt(const std::string& band, bool georeferenced = false) {
  std::ostringstream head;
  // Seventeen significant digits carry a double through text unchanged; a stream's default of six
  // would not.
  head.precision(17);
  head << "<VRTDataset rasterXSize=\"64\" rasterYSize=\"64\">\n";
  // The origin is the top left corner, hence south plus span with a negative row step. With the
  // ground at y 5000000 and 64 cells over 1920 m, this writes 660000,30,0,5001920,0,-30.
  if (georeferenced)
    head << "<SRS>EPSG:32633</SRS><GeoTransform>" << TestDem::kWest << "," << TestDem::kCell << ",0,"
         << TestDem::kSouth + TestDem::Span() << ",0," << -TestDem::kCell << "</GeoTransform>\n";
  return head.str() + band + "</VRTDataset>\n";
}

// With relativeToVRT 1 GDAL resolves the name against the VRT's own folder, with 0 it takes the
// name as it stands. The name goes in without XML escaping: quotes are fine in element text, but &
// or < would break the document.
std::string SimpleSource(const std::string& file, bool relative) {
  return "<VRTRasterBand dataType=\"Float32\" band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"" +
         std::string(relative ? "1" : "0") + "\">" + file +
         "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>\n";
}

// The message need only occur somewhere in the error line, and {dir} is expanded in it as in the
// arguments. The test of protected outputs puts its own -o in args and runs its cases without
// ExpectAllRefused, which would add a second one.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // {dir}: the test's folder; -o {dir}/out is added
  std::string message;
};

// Fixture that starts the tool and checks what it left. Two runs may overlap, which the
// interruption tests rely on, because the paths of their output files are kept in two slots.
class Hardening : public ScratchDirTest {
 protected:
  // Starts the tool with `env` added to the environment, in `cwd` when given.
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& cwd = "") {
    // The number names the output files and its parity picks the slot. Runs 1 and 2 can overlap,
    // as they use slots 1 and 0; starting run 3 would overwrite the paths of run 1, so finish run
    // 1 first.
    const int n = runs_++;
    outFile_[n % 2] = Path("stdout-" + std::to_string(n));
    errFile_[n % 2] = Path("stderr-" + std::to_string(n));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile_[n % 2].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile_[n % 2].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions take effect in the order they were added, so the output files are opened before
    // the folder changes, and a relative path among them would still mean the test's own folder.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> argStrings = {PELMIRA_BUNDLE_TOOL};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    // Pointers are taken only once the vector of strings is complete: growing it afterwards could
    // move the strings and leave argv dangling. The same holds for envp below.
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The added variables come before the inherited ones, since getenv answers the first match:
    // PELMIRA_FAULT_READER given here hides one already set in the test's environment.
    std::vector<std::string> envStrings(env);
    for (char** e = environ; *e; ++e) envStrings.push_back(*e);
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, PELMIRA_BUNDLE_TOOL, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Tells the caller which number to hand to Finish, as the return value is taken by the process
    // id.
    lastStarted_ = n;
    return pid;
  }

  // Waits for the tool, killing it after `seconds`: a hang shows as timedOut.
  ToolRun Finish(pid_t pid, int which, double seconds = 120) {
    ToolRun run;
    int status = 0;
    // The steady clock keeps the limit right even if the system time is changed during the run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // With WNOHANG, waitpid answers 0 as long as the child is running; once it answers the process
    // id, status is filled in and the child is reaped.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        run.timedOut = true;
        kill(pid, SIGKILL);
        // The second wait may block, because SIGKILL cannot be caught. It reaps the child and
        // refreshes status, which the polling calls left unset.
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The tool may exit by itself between the last poll and the kill. Its status is then a normal
    // exit, but the run still counts as timed out and keeps -1.
    if (WIFEXITED(status) && !run.timedOut) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    // Read only after the tool has ended, so that what it wrote is there in full.
    run.out = ReadAll(outFile_[which % 2]);
    run.err = ReadAll(errFile_[which % 2]);
    return run;
  }

  ToolRun Tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               const std::string& cwd = "", double seconds = 120) {
    // Two statements on purpose: in Finish(Start(...), lastStarted_) the order of evaluation is
    // unspecified, and the number of the previous run could be passed.
    const pid_t pid = Start(args, env, cwd);
    return Finish(pid, lastStarted_, seconds);
  }

  std::string Expand(std::string s) const {
    // The search starts again from the front after each replacement, so a string may hold {dir}
    // several times, but the folder's own path must not contain it, or the loop would not end.
    for (size_t at; (at = s.find("{dir}")) != std::string::npos;) s.replace(at, 5, dir_.string());
    return s;
  }
  std::vector<std::string> Expand(const std::vector<std::string>& args) const {
    std::vector<std::string> out;
    for (const std::string& a : args) out.push_back(Expand(a));
    return out;
  }

  // Work folders beside the bundle: a run's part or an earlier release's .old-.
  std::vector<std::string> Leftovers() const { return WorkFoldersIn(dir_.string()); }

  // A refusal: exit 1, one line naming what is wrong, nothing written.
  void ExpectRefused(const ToolRun& run, const std::string& message, const std::string& out = "{dir}/out") {
    EXPECT_FALSE(run.timedOut) << "still running after the time allowed";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Exactly one newline means that there is a message, that its line is finished, and that no
    // library warning or second error follows it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(run.err.rfind("pelmira-bundle: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(Expand(message)), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(".part-"), std::string::npos) << "a hidden work path: " << run.err;
    EXPECT_EQ(run.out, "") << "a summary of a bundle that was not written";
    // Checks the default {dir}/out unless a caller names another path, so it says nothing about a
    // run whose -o points elsewhere.
    EXPECT_FALSE(fs::exists(Expand(out)));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }

  // Each case with -o {dir}/out: refused, within a minute (a hang fails).
  void ExpectAllRefused(const std::vector<RefusalCase>& cases) {
    // The cases share one folder and one output name. A case that wrongly writes a bundle
    // therefore also fails the cases after it, so look at the first failure in the trace.
    for (const RefusalCase& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> args = Expand(c.args);
      args.insert(args.end(), {"-o", Path("out")});
      ExpectRefused(Tool(args, {}, "", 60), c.message);
    }
  }

  void WriteInputs() {
    // Tests that need only a DEM, or one with special content, call WriteTestDem themselves
    // instead of this helper.
    ASSERT_TRUE(WriteTestDem(Path("dem.tif"), DemFormat::GeoTiff));
    WriteQuadrantImage(Path("image.tif"), TestDem::MidX(), TestDem::MidY());
  }

  // Googletest builds a new fixture object for each test, so the numbering starts at 0 again every
  // time.
  int runs_ = 0, lastStarted_ = 0;
  // Indexed by run number modulo 2; Start sets a slot and Finish reads it.
  std::string outFile_[2], errFile_[2];
};

TEST_F(Hardening, InputsThatAreNotPlainFilesAreRefusedBeforeGdalOpensThem) {
  WriteInputs();
  // Opening a FIFO for reading blocks until someone opens it for writing, and no one does here. A
  // tool that opened it before checking its type would hang and run into the time limit.
  ASSERT_EQ(mkfifo(Path("fifo.tif").c_str(), 0600), 0);
  fs::create_directories(Path("sub"));
  ASSERT_EQ(mkfifo(Path("sub/fifo.tif").c_str(), 0600), 0);
  // Gives the VRTs in sub a good raster beside them, so those that name it are refused for how
  // they use it and not because the file is absent.
  fs::copy_file(Path("dem.tif"), Path("sub/dem.tif"));
  // DATAPOINTER makes GDAL's MEM driver take pixels from an address in the process's own memory,
  // so opening this source would already be harmful.
  Write("mem.vrt", Vrt(SimpleSource("MEM:::DATAPOINTER=0x1000,PIXELS=64,LINES=64,DATATYPE=Float32", false)));
  // No dem.nc is written, so the expected refusal has to come from the NETCDF: prefix and not from
  // trying to open the file.
  Write("netcdf.vrt", Vrt(SimpleSource("NETCDF:\"" + Path("dem.nc") + "\":z", false)));
  Write("vsi.vrt", Vrt(SimpleSource("/vsicurl/http://localhost:9/dem.tif", false)));
  // A raw band maps the bytes of any file to pixels. With offset 0, 1 byte per pixel and 64 per
  // line, these 64 lines would show the first 4096 bytes of the file named.
  const std::string rawBand =
      "<VRTRasterBand dataType=\"Byte\" band=\"1\" subClass=\"VRTRawRasterBand\"><SourceFilename "
      "relativeToVRT=\"{rel}\">{file}</SourceFilename><ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset>"
      "<LineOffset>64</LineOffset></VRTRasterBand>\n";
  auto raw = [&](const std::string& file, const std::string& rel) {
    std::string band = rawBand;
    band.replace(band.find("{rel}"), 5, rel);
    band.replace(band.find("{file}"), 6, file);
    return Vrt(band);
  };
  // The first raw band points at a file outside the folder, the second at one right beside the
  // VRT: the refusal is about raw bands as such, not only about where the file lies.
  Write("raw-system.vrt", raw("/etc/passwd", "0"));
  Write("sub/raw-beside.vrt", raw("dem.tif", "1"));
  Write("sub/up.vrt", Vrt(SimpleSource("../dem.tif", true)));
  Write("sub/absolute.vrt", Vrt(SimpleSource(Path("dem.tif"), false)));
  Write("sub/pipe.vrt", Vrt(SimpleSource("fifo.tif", true)));
  Write("sub/loop.vrt", Vrt(SimpleSource("loop.vrt", true)));
  Write("sub/code.vrt", Vrt("<VRTRasterBand dataType=\"Float32\" band=\"1\" subClass=\"VRTDerivedRasterBand\">"
                            "<PixelFunctionType>f</PixelFunctionType><PixelFunctionLanguage>Python"
                            "</PixelFunctionLanguage><PixelFunctionCode>def f(*a): pass</PixelFunctionCode>"
                            "<SimpleSource><SourceFilename relativeToVRT=\"1\">dem.tif</SourceFilename>"
                            "</SimpleSource></VRTRasterBand>\n"));
  fs::create_directories(Path("grid"));
  WriteFlatGrid(Path("grid/dem.asc"), 8, 8, "");
  // GDAL looks for a .prj beside an ASCII grid to learn its coordinate system. The DEM itself is a
  // plain file here, so checking only the path given on the command line would miss the pipe.
  ASSERT_EQ(mkfifo(Path("grid/dem.prj").c_str(), 0600), 0);
  Write("wms.xml",
        "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>http://localhost:9/${z}/${x}/${y}.png</ServerUrl>"
        "</Service></GDAL_WMS>\n");
  // The expected texts tell the reasons apart, so a case cannot pass by being refused on other
  // grounds. Where a VRT leads to a bad source, some messages name the VRT and others the source.
  const std::vector<RefusalCase> cases = {
      {"DEM a FIFO", {"--dem", "{dir}/fifo.tif"}, "{dir}/fifo.tif: is a FIFO, not a regular file"},
      {"image a FIFO", {"--dem", "{dir}/dem.tif", "--image", "{dir}/fifo.tif"}, "{dir}/fifo.tif: is a FIFO"},
      {"map a FIFO",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "--map", "{dir}/fifo.tif"},
       "{dir}/fifo.tif: is a FIFO"},
      {"model a FIFO", {"--dem", "{dir}/dem.tif", "--add", "{dir}/fifo.tif"}, "{dir}/fifo.tif: not a regular file"},
      {"a FIFO beside the DEM",
       {"--dem", "{dir}/grid/dem.asc"},
       "{dir}/grid/dem.asc: GDAL would also read {dir}/grid/dem.prj beside it, which is a FIFO"},
      {"DEM a device", {"--dem", "/dev/null"}, "/dev/null: is a character device, not a regular file"},
      {"driver prefix MEM",
       {"--dem", "MEM:::DATAPOINTER=0x1000,PIXELS=64,LINES=64"},
       "MEM:::DATAPOINTER=0x1000,PIXELS=64,LINES=64: asks for MEM:"},
      {"driver prefix NETCDF",
       {"--dem", "{dir}/dem.tif", "--image", "NETCDF:{dir}/dem.nc:z"},
       "NETCDF:{dir}/dem.nc:z: asks for NETCDF:"},
      {"virtual file system", {"--dem", "/vsizip/{dir}/dem.zip/dem.tif"}, "asks for /vsizip/"},
      {"web service", {"--dem", "{dir}/wms.xml"}, "{dir}/wms.xml: asks for a web service"},
      {"VRT over MEM:::", {"--dem", "{dir}/mem.vrt"}, "{dir}/mem.vrt: asks for MEM: (in its source MEM:::"},
      {"VRT over NETCDF:", {"--dem", "{dir}/netcdf.vrt"}, "{dir}/netcdf.vrt: asks for NETCDF:"},
      {"VRT over /vsicurl/", {"--dem", "{dir}/vsi.vrt"}, "{dir}/vsi.vrt: asks for /vsicurl/"},
      {"VRT raw band over a system file",
       {"--dem", "{dir}/raw-system.vrt"},
       "{dir}/raw-system.vrt: asks for a raw band over /etc/passwd"},
      {"VRT raw band beside it", {"--dem", "{dir}/sub/raw-beside.vrt"}, "asks for a raw band over dem.tif"},
      {"VRT source in the folder above",
       {"--dem", "{dir}/sub/up.vrt"},
       "{dir}/sub/up.vrt: asks for ../dem.tif, outside its own folder"},
      {"VRT source by an absolute path elsewhere",
       {"--dem", "{dir}/sub/absolute.vrt"},
       "asks for {dir}/dem.tif, outside its own folder"},
      {"VRT source a FIFO", {"--dem", "{dir}/sub/pipe.vrt"}, "{dir}/sub/fifo.tif: is a FIFO"},
      {"VRT source itself", {"--dem", "{dir}/sub/loop.vrt"}, "in a loop"},
      {"VRT with code", {"--image", "{dir}/sub/code.vrt", "--dem", "{dir}/dem.tif"}, "pixel function code"},
  };
  ExpectAllRefused(cases);

  // A VRT over a file beside it is read as before.
  Write("sub/good.vrt", Vrt(SimpleSource("dem.tif", true), true));
  // The VRT carries its own georeferencing because it does not inherit any from its source. The
  // bundle goes to a folder of its own, and 64 * 64 vertices show that the whole grid came
  // through.
  const ToolRun run = Tool({"--dem", Path("sub/good.vrt"), "--image", Path("image.tif"), "-o", Path("good")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(LoadedVertices(Path("good/map2c.txt")), 64 * 64);
}

// A GeoTIFF of w x h Byte cells over the test ground, tiled and deflated,
// holding only what `fill` writes (blocks never written take no room).
void WriteLargeRaster(const std::string& path, int w, int h, const std::vector<int>& overviews = {}) {
  const char* options[] = {"TILED=YES", "COMPRESS=DEFLATE", "SPARSE_OK=TRUE", nullptr};
  GDALDatasetH ds =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), w, h, 1, GDT_Byte, const_cast<char**>(options));
  ASSERT_NE(ds, nullptr);
  // The cell size follows from the raster's size so that every raster covers the same ground: 1024
  // cells over 1920 m are 1.875 m each, 100000 cells are 0.0192 m each.
  double gt[6] = {TestDem::kWest, TestDem::Span() / w, 0, TestDem::kSouth + TestDem::Span(), 0, -TestDem::Span() / h};
  GDALSetGeoTransform(ds, gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32633);
  GDALSetSpatialRef(ds, srs);
  // GDALSetSpatialRef keeps its own copy, so this reference is released here.
  OSRDestroySpatialReference(srs);
  // Each factor divides the full size: 2, 4, 8 and 16 turn 1024 into levels of 512, 256, 128 and
  // 64 cells a side.
  if (!overviews.empty()) {
    EXPECT_EQ(GDALBuildOverviews(ds, "AVERAGE", static_cast<int>(overviews.size()), overviews.data(), 0, nullptr,
                                 nullptr, nullptr),
              CE_None);
  }
  GDALClose(ds);
}

// Rasters that are cheap to store and dear to read: refused at once with the
// number that was too large and the option that allows it, unless overviews
// make the read small.
TEST_F(Hardening, RastersTooDearToReadAreRefusedWithTheNumberAndTheOption) {
  WriteInputs();
  WriteLargeRaster(Path("huge.tif"), 100000, 100000);
  // Proves that the file really is sparse. Its 10^10 one-byte cells would take over 9 GiB
  // unpacked, yet it must stay under 4 MiB.
  ASSERT_LT(fs::file_size(Path("huge.tif")), 4u << 20);
  WriteLargeRaster(Path("plain.tif"), 1024, 1024);
  WriteLargeRaster(Path("pyramid.tif"), 1024, 1024, {2, 4, 8, 16});
  // Ten thousand million does not fit in 32 bits, so the exact figure in the message also shows
  // that the cells are counted in a wider type.
  const std::string huge = "100000 x 100000 cells, 10000000000 of them to read";
  // The third case passes no --max-cells and so pins the default of 268435456 along with the
  // advice in the message. The last one lowers the limit to 60000, which the 1048576 cells of
  // plain.tif exceed.
  const std::vector<RefusalCase> cases = {
      {"DEM of 10^10 cells", {"--dem", "{dir}/huge.tif"}, "{dir}/huge.tif: " + huge},
      {"image of 10^10 cells", {"--dem", "{dir}/dem.tif", "--image", "{dir}/huge.tif"}, "{dir}/huge.tif: " + huge},
      {"map of 10^10 cells",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "--map", "{dir}/huge.tif", "--texture", "64"},
       "more than 268435456 (--max-cells); give it overviews (gdaladdo) or --max-cells 10000000000"},
      {"DEM above a lowered limit",
       {"--dem", "{dir}/plain.tif", "--image", "{dir}/image.tif", "--map", "{dir}/image.tif", "--posts", "64",
        "--max-cells", "60000"},
       "{dir}/plain.tif: 1024 x 1024 cells, 1048576 of them to read for 64 pixels a side, more than 60000"},
  };
  ExpectAllRefused(cases);
  // The same DEM with overviews: read from the 64 x 64 level.
  const ToolRun run = Tool({"--dem", Path("pyramid.tif"), "--image", Path("image.tif"), "--map", Path("image.tif"),
                            "--posts", "64", "--max-cells", "60000", "--texture", "64", "-o", Path("out")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(LoadedVertices(Path("out/map2c.txt")), 64 * 64);
}

// Values in the inputs that no real ground has, and inputs that cannot be
// placed: the line names the file and the value, never a hidden work path, and
// no summary is printed for a bundle that was not written.
TEST_F(Hardening, UnusableValuesAreNamedAndNothingIsWritten) {
  WriteInputs();
  ASSERT_TRUE(WriteTestDem(Path("dem.png"), DemFormat::PngHeightMap));
  const std::string dem = Path("dem.tif");
  // Comparisons with NaN are false, so a range check made of < and > alone would let this scale
  // through.
  Rewrite(dem, Path("nan-scale.tif"), [](GDALDatasetH ds) { GDALSetRasterScale(GDALGetRasterBand(ds, 1), NAN); });
  // A height of 500 times 1e300 is still finite as a double but far beyond the largest float,
  // about 3.4e38, so the overflow depends on the type the heights are kept in.
  Rewrite(dem, Path("huge-scale.tif"), [](GDALDatasetH ds) { GDALSetRasterScale(GDALGetRasterBand(ds, 1), 1e300); });
  Rewrite(dem, Path("tiny-cells.tif"), [](GDALDatasetH ds) {
    double gt[6] = {0, 1e-30, 0, 64e-30, 0, -1e-30};
    GDALSetGeoTransform(ds, gt);
  });
  // Just below the largest float and therefore finite: a check for NaN and infinity passes it, and
  // only a limit on plausible heights refuses it. The pit does the same on the negative side.
  Rewrite(dem, Path("spike.tif"), [](GDALDatasetH ds) { SetCell(ds, 10, 10, 3e38f); });
  Rewrite(dem, Path("pit.tif"), [](GDALDatasetH ds) { SetCell(ds, 10, 10, -3.3e38f); });
  Rewrite(dem, Path("degrees.tif"), [](GDALDatasetH ds) {
    // Cells of 1/1200 degree with the coordinate system taken away. Read as metres, the 64 cells
    // span about 0.05 m beside a relief of 400 m, and that mismatch is what the tool is expected
    // to notice.
    double gt[6] = {6.0, 1.0 / 1200, 0, 49.8, 0, -1.0 / 1200};
    GDALSetGeoTransform(ds, gt);
    GDALSetSpatialRef(ds, nullptr);
  });
  Rewrite(Path("image.tif"), Path("local.tif"),
          [](GDALDatasetH ds) { GDALSetProjection(ds, "LOCAL_CS[\"site grid\",UNIT[\"metre\",1]]"); });
  // An image cut short in its pixels, its header whole.
  {
    const char* tiled[] = {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", nullptr};
    GDALDatasetH src = GDALOpen(Path("image.tif").c_str(), GA_ReadOnly);
    // The copy is closed before it is read back, since its pixels may not be on disk until then.
    GDALClose(GDALCreateCopy(GDALGetDriverByName("GTiff"), Path("whole.tif").c_str(), src, FALSE,
                             const_cast<char**>(tiled), nullptr, nullptr));
    GDALClose(src);
    const std::string bytes = ReadAll(Path("whole.tif"));
    // Cutting at half the length keeps the front of the file, so it opens normally and the failure
    // comes only while pixels are being read.
    Write("cut.tif", bytes.substr(0, bytes.size() / 2));
  }
  // A box in UTM far west of the ground (at the zone's false easting).
  Write("far.ply",
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
        "500000 5000500 100\n500050 5000500 100\n500000 5000550 150\n3 0 1 2\n");
  // Worked figures behind some texts: heights of 100 to 500 m times 100 reach 50000 m, and their
  // relief is 400 m. The model lies at x 500000 to 500050 while the DEM begins at 660000, so the
  // two do not overlap.
  const std::vector<RefusalCase> cases = {
      {"scale tag NaN", {"--dem", "{dir}/nan-scale.tif"}, "{dir}/nan-scale.tif: its scale tag (nan)"},
      {"scale tag 1e300",
       {"--dem", "{dir}/huge-scale.tif"},
       "{dir}/huge-scale.tif: heights overflow (its values times 1e+300"},
      {"cells of 1e-30 m", {"--dem", "{dir}/tiny-cells.tif"}, "{dir}/tiny-cells.tif: its cells are 1e-30 m across"},
      {"--cell-size of 1e-9 m",
       {"--dem", "{dir}/dem.png", "--height-scale", "2", "--cell-size", "1e-9"},
       "its cells are 1e-09 m across (--cell-size)"},
      {"a height of 3e38", {"--dem", "{dir}/spike.tif"}, "{dir}/spike.tif: heights reach 3e+38 m"},
      {"a height of -3.3e38", {"--dem", "{dir}/pit.tif"}, "below the deepest trench"},
      {"heights scaled past any peak",
       {"--dem", "{dir}/dem.tif", "--height-scale", "100"},
       "{dir}/dem.tif: heights reach 50000 m (its values times 100: scale tag, unit and --height-scale 100), above "
       "the highest peak"},
      {"cells in degrees without a system", {"--dem", "{dir}/degrees.tif"}, "{dir}/degrees.tif: its relief (400 m)"},
      {"model beside the ground",
       {"--dem", "{dir}/dem.tif", "--add", "{dir}/far.ply"},
       "{dir}/far.ply: the model spans x 500000 to 500050, y 5000500 to 5000550, beyond the DEM's x 660000 to "
       "661920, y 5000000 to 5001920"},
      {"image in a local system",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/local.tif"},
       "{dir}/local.tif: is in a local engineering system (site grid)"},
      {"image cut short",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/cut.tif"},
       "{dir}/cut.tif: cannot warp the image onto the terrain ({dir}/cut.tif"},
  };
  ExpectAllRefused(cases);
  // The hints say how to go on.
  ToolRun run = Tool({"--dem", Path("degrees.tif"), "-o", Path("out")});
  // Only the hint is checked here, as the table above has already shown that this input is refused
  // with one line.
  EXPECT_NE(run.err.find("Give --cell-size M, or its system (a .prj beside it, or gdal_translate -a_srs"),
            std::string::npos)
      << run.err;
  run = Tool({"--dem", dem, "--image", Path("local.tif"), "-o", Path("out")});
  EXPECT_NE(run.err.find("gdal_translate -of PNG " + Path("local.tif")), std::string::npos) << run.err;
}

// Targets that are not a bundle's folder to replace: each refused, each left
// as it was.
TEST_F(Hardening, OutputsThatMustNotBeReplacedAreLeftAsTheyWere) {
  WriteInputs();
  // Built with 8 posts, while the refused runs below leave --posts at its default of 64. If one of
  // them did replace a bundle, map2c.txt would differ from the text saved here.
  const ToolRun first = Tool({"--dem", Path("dem.tif"), "--posts", "8", "--texture", "64", "-o", Path("bundle")});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string model = ReadAll(Path("bundle/map2c.txt"));
  fs::create_directory_symlink(Path("bundle"), Path("link"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // Without the recursive option this copies just the files directly inside the folder, which is
  // all that the check on map2c.txt needs.
  fs::copy(Path("bundle"), Path("locked"));
  fs::copy(Path("bundle"), Path("locked-file"));
  // Renaming a folder or a file needs write permission on the folder that holds it, not on the
  // thing itself. A swap by rename could thus succeed despite these modes, and the tool has to
  // look at them on purpose.
  chmod(Path("locked").c_str(), 0555);
  chmod(Path("locked-file/map2c.txt").c_str(), 0444);
  const std::vector<RefusalCase> cases = {
      {"a link to a bundle", {"-o", "{dir}/link"}, "{dir}/link: is a symbolic link (to {dir}/bundle)"},
      {"a FIFO", {"-o", "{dir}/fifo"}, "{dir}/fifo: exists and is not a folder"},
      {"a device", {"-o", "/dev/null"}, "/dev/null: exists and is not a folder"},
      {"a read-only folder", {"-o", "{dir}/locked"}, "{dir}/locked: the folder is read-only"},
      {"a read-only file in it", {"-o", "{dir}/locked-file"}, "map2c.txt in it is read-only"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--dem", Path("dem.tif"), "--texture", "64"};
    for (const std::string& a : c.args) args.push_back(Expand(a));
    // These runs do not name {dir}/out, so the check for its absence holds trivially. What counts
    // here is the message, the lack of work folders and the comparisons after the loop.
    ExpectRefused(Tool(args), c.message, "{dir}/out");
  }
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  // The folder behind the link must be unchanged too: following the link and replacing its target
  // would be just as wrong as replacing the link.
  EXPECT_EQ(ReadAll(Path("bundle/map2c.txt")), model);
  EXPECT_EQ(ReadAll(Path("locked/map2c.txt")), model);
  EXPECT_EQ(ReadAll(Path("locked-file/map2c.txt")), model);
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Killed at each rename, before or after it is done, the bundle's name holds
// the earlier bundle or the new one, whole; the next run clears what the
// killed one left.
TEST_F(Hardening, AKillAtAnyRenameLeavesTheOldBundleOrTheNew) {
  WriteInputs();
  // The two builds differ in posts, 8 against 16, so the vertex count alone, 64 or 256, tells
  // which bundle is in place after a kill.
  const std::vector<std::string> oldArgs = {"--dem", Path("dem.tif"), "--posts", "8", "--texture", "64"};
  std::vector<std::string> newArgs = {"--dem", Path("dem.tif"), "--posts", "16", "--texture", "64", "-o", Path("out")};
  for (int at = 1; at <= 3; ++at)
    for (const char* when : {"before", "after"}) {
      SCOPED_TRACE(std::to_string(at) + ":" + when);
      std::vector<std::string> args = oldArgs;
      args.insert(args.end(), {"-o", Path("out")});
      // Puts the complete old bundle back before every kill. From the second round on, this run
      // also starts in a folder where the previous one was cut off.
      ASSERT_EQ(Tool(args).exitCode, 0);
      // The ASan option stops a sanitizer build from refusing to start because the preloaded shim
      // comes before its runtime.
      const ToolRun run = Tool(newArgs, {"LD_PRELOAD=" PELMIRA_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                                         "PELMIRA_FAULT_RENAME=" + std::to_string(at) + ":" + when});
      // A run that makes fewer renames than the number asked for is not killed and must then end
      // normally, so exit 0 is accepted as well.
      EXPECT_TRUE(run.signal == SIGKILL || run.exitCode == 0) << run.err;
      size_t files = 0;
      // The iterator throws if the folder does not exist, so a moment in which neither bundle
      // holds the name fails the test here.
      for (const auto& e : fs::directory_iterator(Path("out"))) files += e.is_regular_file();
      EXPECT_EQ(files, 7u);  // the six the viewer reads and place.json
      const int vertices = LoadedVertices(Path("out/map2c.txt"));
      EXPECT_TRUE(vertices == 8 * 8 || vertices == 16 * 16) << vertices;
    }
  // Runs without the shim and so reaches its end; it has to clear what the last killed run left as
  // well as install the new bundle.
  const ToolRun clean = Tool(newArgs);
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(LoadedVertices(Path("out/map2c.txt")), 16 * 16);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Whatever happens inside the reader (a hang, a crash, runaway memory) is one
// line naming the file, exit 1, and nothing left behind.
TEST_F(Hardening, FaultsInTheReaderBecomeOneLine) {
  WriteInputs();
  struct FaultCase {
    const char* name;
    std::vector<std::string> options, env;
    std::string message;
  };
  // The memory case sets no fault variable, so the shim stays idle and the limit itself is tested:
  // a 4096 x 4096 texture has 16777216 pixels, 48 MiB at three bytes each, close to the 64 MiB
  // allowed before anything else is counted.
  const std::vector<FaultCase> cases = {
      {"hang",
       {"--time-limit", "2"},
       {"PELMIRA_FAULT_READER=hang"},
       "{dir}/dem.tif: reading it takes longer than 2 s (--time-limit SECONDS raises the limit)"},
      {"crash", {}, {"PELMIRA_FAULT_READER=crash"}, "{dir}/dem.tif: the reader failed on this file"},
      {"memory",
       {"--memory-limit", "64", "--texture", "4096"},
       {},
       "{dir}/dem.tif: reading it needs more than 64 MiB of memory (--memory-limit MIB raises the limit)"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--dem", Path("dem.tif"), "-o", Path("out")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // A sanitizer build would report the crash itself: the tool's line is what is checked here.
    std::vector<std::string> env = {"LD_PRELOAD=" PELMIRA_FAULT_SHIM,
                                    "ASAN_OPTIONS=verify_asan_link_order=0:handle_segv=0"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    // The 60 s here is the test's own limit. The hang case must end long before it through the
    // tool's limit of 2 s, or it is reported as timed out.
    ExpectRefused(Tool(args, env, "", 60), c.message);
  }
}

// A process that is gone or a zombie no one has reaped yet.
bool Gone(pid_t pid) {
  // The line reads like "4711 (name) Z 1 ...". The name may itself contain spaces and brackets, so
  // the last ')' is searched for, and the state letter stands two characters after it. An empty
  // text is taken to mean that the process no longer exists.
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
}

// Holds a build at the moment its reader has started, so a test can signal the tool, or run
// another beside it, at a known point instead of after a guessed delay.
class Interrupted : public Hardening {
 protected:
  // Starts a build whose reader hangs; answers the reader's process id once it hangs.
  pid_t StartHanging(pid_t& tool) {
    // Named after the number the next run will get, so a second call cannot pick up the process id
    // that an earlier reader wrote.
    const std::string ready = Path("ready-" + std::to_string(runs_));
    tool = Start({"--dem", Path("dem.tif"), "--texture", "64", "-o", Path("out")},
                 {"LD_PRELOAD=" PELMIRA_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                  "PELMIRA_FAULT_READER=hang", "PELMIRA_FAULT_READY=" + ready});
    // Kept apart because a Tool call made while this build hangs changes lastStarted_, and Finish
    // must still read this run's files.
    started_ = lastStarted_;
    // Waits up to 30 s for content, not for the file to exist: the shim creates it empty, and the
    // id arrives when it closes the file.
    for (int i = 0; i < 3000 && ReadAll(ready).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string pid = ReadAll(ready);
    EXPECT_FALSE(pid.empty()) << "the reader did not start";
    return pid.empty() ? -1 : std::stoi(pid);
  }
  bool AwaitGone(pid_t pid) {
    // Polls for up to 10 s. The reader is the tool's child, not the test's, so waitpid cannot be
    // used on it; its state is looked up in /proc instead.
    for (int i = 0; i < 1000 && !Gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Gone(pid);
  }
  int started_ = 0;
};

TEST_F(Interrupted, ASignalRemovesThePartAndStopsTheReader) {
  WriteInputs();
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    pid_t tool = -1;
    const pid_t reader = StartHanging(tool);
    ASSERT_GT(reader, 0);
    EXPECT_EQ(Leftovers().size(), 1u) << "the part of the running build";
    // The signal goes to the tool alone, not to a process group, so the reader does not receive it
    // directly and its end has to follow from the tool's.
    kill(tool, sig);
    const ToolRun run = Finish(tool, started_, 60);
    // The tool must be seen to die of the signal itself; cleaning up and then exiting with a code
    // of its own would leave run.signal at 0 and fail.
    EXPECT_EQ(run.signal, sig);
    EXPECT_TRUE(AwaitGone(reader));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(Path("out")));
  }
}

TEST_F(Interrupted, ALaterRunRemovesOnlyPartsNoRunHolds) {
  WriteInputs();
  // Killed outright: the reader follows its parent, the part stays behind.
  pid_t tool = -1;
  pid_t reader = StartHanging(tool);
  ASSERT_GT(reader, 0);
  kill(tool, SIGKILL);
  // The result is not needed, but the call is: it reaps the killed tool, which would otherwise
  // stay a zombie child of the test.
  Finish(tool, started_, 60);
  EXPECT_TRUE(AwaitGone(reader));
  EXPECT_EQ(Leftovers().size(), 1u);
  const std::vector<std::string> stale = Leftovers();
  // The next build removes it; a build beside that one leaves the running
  // build's part alone.
  reader = StartHanging(tool);
  ASSERT_GT(reader, 0);
  // Taken once the reader is running, so the cleanup of old work folders must be done by then.
  // Exactly one folder with a new name means the stale one went and this build's own came.
  const std::vector<std::string> held = Leftovers();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_NE(held, stale);
  // No shim is set for this run, so it finishes normally although it builds to the same name as
  // the hanging one.
  const ToolRun other = Tool({"--dem", Path("dem.tif"), "--texture", "64", "-o", Path("out")});
  EXPECT_EQ(other.exitCode, 0) << other.err;
  // The same list as before shows two things: the running build's part was spared, and the
  // finished run left none of its own.
  EXPECT_EQ(Leftovers(), held);
  kill(tool, SIGTERM);
  Finish(tool, started_, 60);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  // Stopping the hanging build must not take away the bundle that the other run completed in the
  // meantime.
  EXPECT_EQ(LoadedVertices(Path("out/map2c.txt")), 64 * 64);
}

// GDAL's no-data fill writes work files; none of them lands in (or passes
// through) the folder the tool runs in.
TEST_F(Hardening, ScratchFilesStayOutOfTheCurrentFolder) {
  ASSERT_TRUE(WriteTestDem(Path("holed.tif"), DemFormat::GeoTiff, 30, 30));
  fs::create_directory(Path("here"));
  // A folder's modification time changes whenever an entry is made or removed in it. Comparing it
  // catches a file that came and went, which the check for an empty folder cannot see.
  struct stat before, after;
  ASSERT_EQ(stat(Path("here").c_str(), &before), 0);
  const ToolRun run = Tool({"--dem", Path("holed.tif"), "--texture", "64", "-o", Path("out")}, {}, Path("here"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(stat(Path("here").c_str(), &after), 0);
  EXPECT_TRUE(fs::is_empty(Path("here")));
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "files were made and removed in the current folder";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Path("out"))) names.push_back(e.path().filename().string());
  // The count also shows that no scratch file ended up in the finished bundle.
  EXPECT_EQ(names.size(), 7u);
}

// Brightness of a pixel of a picture.
int Brightness(const Picture& p, int x, int y) { return p.At(x, y)[0] + p.At(x, y)[1] + p.At(x, y)[2]; }

TEST_F(Hardening, ADemAloneMakesABundleAndTheSummaryGivesTheScale) {
  ASSERT_TRUE(WriteTestDem(Path("dem.tif"), DemFormat::GeoTiff));
  struct SummaryCase {
    std::vector<std::string> options;
    std::string line;
  };
  // One unit is the width of the ground, 64 cells of 30 m, and 4096 vertices are 64 x 64 posts.
  // Exaggeration changes heights only, so the 1920 m stay the same in the second case.
  const std::vector<SummaryCase> cases = {
      {{}, "heights 100 to 500 m, exaggeration 1, 1 unit = 1920 m on the ground; 4096 vertices"},
      {{"--exaggerate", "2.5"}, "exaggeration 2.5, 1 unit = 1920 m on the ground"},
  };
  for (const SummaryCase& c : cases) {
    std::vector<std::string> args = {"--dem", Path("dem.tif"), "--texture", "64", "-o", Path("out")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = Tool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress when the output is not a terminal";
    EXPECT_NE(run.out.find("map2c.txt: terrain 64 x 64 posts, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(map1.png: colour relief, map2.png: shaded relief)"), std::string::npos) << run.out;
  }
  // The satellite slot: colours by height, lit evenly; the street slot shaded.
  Picture colour, shaded;
  ASSERT_TRUE(ReadPicture(Path("out/map1.png"), colour));
  ASSERT_TRUE(ReadPicture(Path("out/map2.png"), shaded));
  ASSERT_EQ(colour.width, 64);
  // The texture is 64 pixels wide over 64 cells, so a cell's column and row serve directly as
  // pixel coordinates. The pictures examined are those of the last run above, the one with
  // exaggeration 2.5.
  const int px = TestDem::kPeakCol, py = TestDem::kPeakRow;
  // The sum of three channels reaches 765 at white, so above 600 means pale.
  EXPECT_GT(Brightness(colour, px, py), 600) << "pale on the top";
  const unsigned char* low = colour.At(5, 60);
  EXPECT_GT(low[1], low[0]) << "green in the lowland";
  // Compares a point to the lower right of the peak with its mirror point to the upper left. In
  // the colour picture they must nearly match; in the shaded one below, the lower right must be
  // darker by more than 60, as with light from the upper left.
  EXPECT_NEAR(Brightness(colour, px + 4, py + 4), Brightness(colour, px - 4, py - 4), 12) << "no shading";
  EXPECT_LT(Brightness(shaded, px + 4, py + 4) + 60, Brightness(shaded, px - 4, py - 4));
}

// On a terminal each stage shows its percentage as GDAL reports it, ending at
// 100 %, before the summary.
TEST_F(Hardening, ProgressShowsOnATerminal) {
  WriteInputs();
  std::vector<std::string> args = {PELMIRA_BUNDLE_TOOL, "--dem",     Path("dem.tif"), "--image",
                                   Path("image.tif"),   "--texture", "512",           "-o",
                                   Path("out")};
  // The argument list is made before the fork, which leaves the child nothing to do but execv.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int terminal = -1;
  // The child gets the new terminal as its standard input, output and error, so summary and
  // progress arrive mixed in one stream.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffers inherited from the
    // test process, which would otherwise run or be written twice.
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  // The output is drained before waiting, because a full terminal buffer would block the tool. On
  // Linux the read fails with EIO once the other end is closed, so an error ends the loop just as
  // an end of file does.
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  for (const char* stage : {"heights", "map1.png", "map2.png", "map2c.txt"})
    EXPECT_NE(shown.find(std::string(stage) + " 100%"), std::string::npos) << stage << "\n" << shown;
  // Looks for the start of a stage and the first words of the summary; their positions in the
  // stream show that progress was printed first.
  const size_t progress = shown.find("map1.png 0%"), summary = shown.find("map2c.txt: terrain");
  EXPECT_NE(progress, std::string::npos) << shown;
  EXPECT_NE(summary, std::string::npos) << shown;
  EXPECT_LT(progress, summary);
}

}  // namespace
