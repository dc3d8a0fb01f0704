// snowstar-capture run as a process: each film probed (streams, frame rate, 4:3, length
// against the frame count), the lossless film decoded and compared with the PNG frames, a
// re-used folder, and a full disk (a file size limit) that must leave no half file.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/common/run_command.h"

namespace {

namespace fs = std::filesystem;
const std::string kTool = SNOWSTAR_CAPTURE;
constexpr double kFrameSeconds = 1796.0 / 125875.0;
constexpr int kEscAt = 60;  // a short show: the logo, Esc, the closing, the end screen

struct Scratch {
  fs::path dir;
  Scratch() {
    char tmpl[] = "/tmp/snowstar-capture-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
  }
  ~Scratch() { fs::remove_all(dir); }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0;
}

// "key=value" lines of one ffprobe section.
std::map<std::string, std::string> Probe(const std::string& file, const std::string& stream,
                                         bool count) {
  std::string out;
  const std::string cmd =
      "ffprobe -v error " + std::string(count ? "-count_frames " : "") + "-select_streams " +
      stream + " -show_entries stream=codec_name,width,height,sample_aspect_ratio," +
      "display_aspect_ratio,r_frame_rate,avg_frame_rate,nb_frames,nb_read_frames," +
      "pix_fmt,sample_rate,channels:format=duration -of default=noprint_wrappers=1 " + file;
  testutil::RunCommand(cmd, out);
  std::map<std::string, std::string> m;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t nl = out.find('\n', pos);
    const std::string line =
        out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return m;
}

double Ratio(const std::string& r) {
  const size_t c = r.find_first_of(":/");
  if (c == std::string::npos) return 0;
  const double d = std::atof(r.c_str() + c + 1);
  return d == 0 ? 0 : std::atof(r.substr(0, c).c_str()) / d;
}

// The frame count the tool reports: "wrote FILE: N frames (...)".
long ReportedFrames(const std::string& out) {
  const size_t at = out.find(" frames (");
  if (at == std::string::npos) return 0;
  size_t start = out.rfind(' ', at - 1);
  return std::atol(out.c_str() + start + 1);
}

std::vector<uint8_t> ReadPngRgb(const std::string& path, int& w, int& h) {
  std::vector<uint8_t> rgb;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
  image.format = PNG_FORMAT_RGB;
  w = int(image.width);
  h = int(image.height);
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
  return rgb;
}

struct FilmCase {
  const char* name;
  const char* extra;
  const char* video_codec;
  const char* audio_codec;
  int width, height;
  bool exact_rate;  // the container keeps 1796/125875 s a frame exactly
};

TEST(CaptureFilm, EachContainerHoldsTheShowAtItsRateAndShape) {
  if (!Have("ffprobe")) GTEST_SKIP() << "ffprobe is needed";
  const FilmCase cases[] = {
      {"show.mp4", "--scale 2", "h264", "aac", 640, 400, true},
      {"show.webm", "--scale 2", "vp9", "opus", 640, 400, false},
      {"show.mkv", "--scale 1", "ffv1", "flac", 320, 200, false},
  };
  Scratch s;
  for (const FilmCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const std::string film = s / c.name;
    ASSERT_EQ(testutil::RunCommand(kTool + " --no-progress --esc-at " + std::to_string(kEscAt) +
                                       " " + c.extra + " --video " + film,
                                   out),
              0)
        << out;
    const long frames = ReportedFrames(out);
    EXPECT_GT(frames, kEscAt + 300) << out;  // the closing sequence and the end screen are in
    auto v = Probe(film, "v:0", true);
    auto a = Probe(film, "a:0", false);
    EXPECT_EQ(v["codec_name"], c.video_codec);
    EXPECT_EQ(a["codec_name"], c.audio_codec);
    EXPECT_EQ(a["channels"], "2");
    EXPECT_EQ(std::atoi(v["width"].c_str()), c.width);
    EXPECT_EQ(std::atoi(v["height"].c_str()), c.height);
    EXPECT_EQ(std::atol(v["nb_read_frames"].c_str()), frames);
    EXPECT_NEAR(Ratio(v["display_aspect_ratio"]), 4.0 / 3.0, 0.002) << v["display_aspect_ratio"];
    if (c.exact_rate) {
      EXPECT_EQ(v["avg_frame_rate"], "125875/1796");
      EXPECT_EQ(v["sample_aspect_ratio"], "5:6");
    } else {
      EXPECT_NEAR(Ratio(v["avg_frame_rate"]), 125875.0 / 1796, 0.01) << v["avg_frame_rate"];
    }
    const double duration = std::atof(v["duration"].c_str());
    EXPECT_NEAR(duration, frames * kFrameSeconds, 2 * kFrameSeconds)
        << "the film lasts as long as its frames";
    EXPECT_TRUE(fs::is_regular_file(film));
  }
  // Nothing but the films: their temporary files are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 3);
}

// The lossless film at --scale 1: every graphics frame decodes to the PNG of that frame;
// text frames are the 720x400 PNG taken pixel by nearest pixel into 320x200. After the
// show's last frame, the film holds it.
TEST(CaptureFilm, TheLosslessFilmsFramesAreThePngFrames) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed to decode";
  Scratch s;
  std::string out;
  const std::string esc = " --esc-at " + std::to_string(kEscAt);
  ASSERT_EQ(testutil::RunCommand(kTool + " --no-progress --scale 1" + esc + " --video " +
                                     (s / "f.mkv") + " --out " + (s / "png"),
                                 out),
            0)
      << out;
  const long frames = ReportedFrames(out);
  ASSERT_GT(frames, 0) << out;
  ASSERT_EQ(testutil::RunCommand("ffmpeg -v error -i " + (s / "f.mkv") +
                                     " -f rawvideo -pix_fmt rgb24 " + (s / "f.rgb"),
                                 out),
            0)
      << out;
  std::ifstream raw(s / "f.rgb", std::ios::binary);
  std::vector<uint8_t> film(320 * 200 * 3);
  int graphics = 0, text = 0;
  const long show_frames =
      long(std::distance(fs::directory_iterator(s / "png"), fs::directory_iterator())) - 1;
  EXPECT_GE(frames - show_frames, 140) << "the end screen is held at least 2 s";
  for (long n = 1; n <= frames; ++n) {
    ASSERT_TRUE(raw.read(reinterpret_cast<char*>(film.data()), std::streamsize(film.size())))
        << "frame " << n;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05ld.png", std::min(n, show_frames));
    int w = 0, h = 0;
    const std::vector<uint8_t> png = ReadPngRgb(s / "png" + name, w, h);
    ASSERT_FALSE(png.empty()) << name;
    if (w == 320) {
      ++graphics;
      ASSERT_TRUE(png == film) << "graphics frame " << n << " differs";
    } else {
      ++text;
      ASSERT_EQ(w, 720);
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(film[(y * 320 + x) * 3 + c],
                      png[((y * 400 / 200) * 720 + x * 720 / 320) * 3 + c])
                << "text frame " << n << " at " << x << "," << y;
    }
  }
  EXPECT_FALSE(raw.read(reinterpret_cast<char*>(film.data()), 1))
      << "the film has more frames than the show";
  EXPECT_GT(graphics, 300);
  EXPECT_GT(text, 30);
}

TEST(CaptureFolder, AReusedFolderHoldsOnlyTheNewShow) {
  Scratch s;
  const std::string dir = s / "cap";
  std::string out;
  const std::string esc = " --esc-at " + std::to_string(kEscAt);
  ASSERT_EQ(testutil::RunCommand(kTool + esc + " --frames 1-20 --out " + dir, out), 0) << out;
  std::ofstream(dir + "/notes.txt") << "mine";
  ASSERT_EQ(testutil::RunCommand(kTool + esc + " --frames 5 --out " + dir, out), 0) << out;
  EXPECT_NE(out.find("removed 20 frames and show.wav of an earlier capture from " + dir),
            std::string::npos)
      << out;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame-00005.png", "notes.txt", "show.wav"}));
}

// A disk that fills up (here a file size limit, so writes fail as on a full disk): a
// message, exit 1, and no half-written file under any name.
TEST(CaptureFolder, AFullDiskEndsWithAMessageAndNoHalfFile) {
  struct Case {
    const char* name;
    std::string args;
    std::string file;
  };
  Scratch s;
  const std::string esc = " --esc-at " + std::to_string(kEscAt);
  const Case cases[] = {
      {"the sound", esc + " --frames none --out " + (s / "wav"), s / "wav/show.wav"},
      {"a film", esc + " --no-progress --scale 2 --video " + (s / "film.mkv"), s / "film.mkv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // 256 KB: less than either file needs. SIGXFSZ ignored, so the write fails instead.
    const int code =
        testutil::RunCommand("trap '' XFSZ; ulimit -f 256; exec " + kTool + c.args, out);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("snowstar-capture: "), std::string::npos) << out;
    EXPECT_NE(out.find("File too large"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(c.file)) << "a half file was left";
    const fs::path folder = fs::path(c.file).parent_path();
    for (const auto& e : fs::directory_iterator(folder)) {
      EXPECT_EQ(e.path().filename().string().rfind('.', 0), std::string::npos)
          << "temporary left: " << e.path();
    }
  }
}

TEST(CaptureOptions, BadFilmOptionsAreRefused) {
  const char* bad[] = {"--video show.avi",        "--video x.mp4 --scale 0",
                       "--video x.mp4 --scale 9", "--video x.mp4 --loudness loud",
                       "--out d --loudness -16",  "--video x.mkv --bogus 1"};
  for (const char* args : bad) {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_EQ(testutil::RunCommand(kTool + " " + args, out), 2) << out;
    EXPECT_EQ(out.rfind("snowstar-capture: ", 0), 0u) << out;
  }
}

}  // namespace
