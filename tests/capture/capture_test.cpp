// snowstar-capture run as a process: each film probed (streams, frame rate, 4:3, length
// against the frame count), the lossless film decoded and compared with the PNG frames, a
// re-used folder, and a full disk (a file size limit) that must leave no half file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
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

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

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
  const char* sample_aspect;
  bool exact_rate;  // the container keeps 1796/125875 s a frame exactly
};

// Each container at its rate and shape, 4:3 exactly as the container states it, and with
// nothing but the summary printed: the encoders' own lines never reach stderr.
TEST(CaptureFilm, EachContainerHoldsTheShowAtItsRateAndShape) {
  if (!Have("ffprobe")) GTEST_SKIP() << "ffprobe is needed";
  const FilmCase cases[] = {
      {"show.mp4", "", "h264", "aac", 1600, 1200, "1:1", true},  // square pixels by default
      {"show.webm", "--pixels 5:6 --scale 3", "vp9", "opus", 960, 600, "5:6", false},
      {"show.mkv", "--scale 3", "ffv1", "flac", 960, 600, "5:6", false},  // 5:6 by default
  };
  Scratch s;
  for (const FilmCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const std::string film = s / c.name;
    ASSERT_EQ(testutil::RunCommand("{ " + kTool + " --no-progress --esc-at " +
                                       std::to_string(kEscAt) + " " + c.extra + " --video " + film +
                                       " 2>" + (s / "stderr.txt") + "; }",
                                   out),
              0)
        << out;
    EXPECT_EQ(ReadText(s / "stderr.txt"), "") << "--no-progress prints nothing on stderr";
    fs::remove(s / "stderr.txt");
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
    EXPECT_EQ(v["sample_aspect_ratio"], c.sample_aspect);
    EXPECT_EQ(v["display_aspect_ratio"], "4:3");
    if (c.exact_rate) {
      EXPECT_EQ(v["avg_frame_rate"], "125875/1796");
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

// With its progress shown, a film's stderr holds the progress lines and nothing of the
// encoders' own statistics or notes (H.264 and VP9 print the most).
TEST(CaptureFilm, WithProgressStderrHoldsOnlyTheProgress) {
  Scratch s;
  for (const char* name : {"p.mp4", "p.webm"}) {
    SCOPED_TRACE(name);
    std::string out;
    ASSERT_EQ(
        testutil::RunCommand("{ " + kTool + " --esc-at " + std::to_string(kEscAt) + " --video " +
                                 (s / name) + " 2>" + (s / "stderr.txt") + "; }",
                             out),
        0)
        << out;
    std::stringstream err(ReadText(s / "stderr.txt"));
    int lines = 0;
    for (std::string line; std::getline(err, line, '\n');) {
      // A terminal's progress line is rewritten in place with carriage returns.
      std::stringstream parts(line);
      for (std::string part; std::getline(parts, part, '\r');) {
        if (part.empty()) continue;
        ++lines;
        EXPECT_EQ(part.rfind("snowstar-capture: frame ", 0), 0u) << part;
      }
    }
    EXPECT_GT(lines, 0) << "no progress shown";
  }
}

// A film to post: a decoded frame of the default .mp4 and .webm is 4:3 for a player that
// reads the frame alone (square pixels, 1600x1200, or 3200x2400 at --scale 2).
TEST(CaptureFilm, FilmsToPostDecodeToSquarePixelFrames) {
  if (!Have("ffprobe")) GTEST_SKIP() << "ffprobe is needed";
  Scratch s;
  const std::string film = s / "post.webm";
  std::string out;
  ASSERT_EQ(
      testutil::RunCommand(
          kTool + " --no-progress --esc-at " + std::to_string(kEscAt) + " --video " + film, out),
      0)
      << out;
  EXPECT_NE(out.find("at 1600x1200"), std::string::npos) << out;
  testutil::RunCommand(
      "ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_entries "
      "frame=width,height,sample_aspect_ratio -of csv=p=0 " +
          film,
      out);
  EXPECT_EQ(out, "1600,1200,1:1\n");
}

// The show's parts as chapters at the frames where they begin: the greeting when its
// scroller starts, the closing on the frame after Esc, the end screen on the first text
// frame; the last chapter ends with the film. WebM has none.
TEST(CaptureFilm, ChaptersMarkTheShowsParts) {
  if (!Have("ffprobe")) GTEST_SKIP() << "ffprobe is needed";
  Scratch s;
  constexpr int kLateEsc = 400;  // after the greeting has begun
  std::string out;
  ASSERT_EQ(testutil::RunCommand(kTool + " --no-progress --esc-at " + std::to_string(kLateEsc) +
                                     " --pixels 5:6 --scale 3 --video " + (s / "c.mkv") +
                                     " --out " + (s / "png"),
                                 out),
            0)
      << out;
  const long frames = ReportedFrames(out);
  long first_text = 0;
  for (long n = 1; first_text == 0; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05ld.png", n);
    int w = 0, h = 0;
    ASSERT_FALSE(ReadPngRgb(s / "png" + name, w, h).empty()) << "no text frame up to " << n;
    if (w == 720) first_text = n;
  }
  ASSERT_EQ(testutil::RunCommand(kTool + " --no-progress --esc-at " + std::to_string(kLateEsc) +
                                     " --pixels 5:6 --scale 3 --video " + (s / "c.mp4"),
                                 out),
            0)
      << out;
  for (const char* film : {"c.mkv", "c.mp4"}) {
    SCOPED_TRACE(film);
    testutil::RunCommand(
        "ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags="
        "title -of csv=p=0 " +
            (s / film),
        out);
    std::vector<std::string> titles;
    std::vector<double> starts, ends;
    std::stringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      double start = 0, end = 0;
      char title[64] = {};
      ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%63[^\n]", &start, &end, title), 3) << line;
      titles.push_back(title);
      starts.push_back(start);
      ends.push_back(end);
    }
    ASSERT_EQ(titles, (std::vector<std::string>{"Logo", "Greeting", "Closing", "End screen"}))
        << out;
    const auto at = [](long frame) { return double(frame - 1) * kFrameSeconds; };
    EXPECT_NEAR(starts[0], 0, 0.001);
    EXPECT_GT(starts[1], at(100));  // the star comes down before the greeting
    EXPECT_LT(starts[1], at(kLateEsc));
    EXPECT_NEAR(starts[2], at(kLateEsc + 1), 0.001);
    EXPECT_NEAR(starts[3], at(first_text), 0.001);
    for (size_t i = 0; i + 1 < starts.size(); ++i) EXPECT_NEAR(ends[i], starts[i + 1], 0.001);
    EXPECT_NEAR(ends.back(), double(frames) * kFrameSeconds, 0.001);
  }
}

// The same show written twice is the same .mkv, byte for byte.
TEST(CaptureFilm, TheLosslessFilmIsTheSameEveryTime) {
  Scratch s;
  std::string out;
  for (const char* name : {"a.mkv", "b.mkv"}) {
    ASSERT_EQ(testutil::RunCommand(kTool + " --no-progress --esc-at " + std::to_string(kEscAt) +
                                       " --scale 3 --video " + (s / name),
                                   out),
              0)
        << out;
  }
  const std::string a = ReadText(s / "a.mkv"), b = ReadText(s / "b.mkv");
  ASSERT_GT(a.size(), 100000u);
  EXPECT_TRUE(a == b) << "the two films differ";
}

// Square pixels in the lossless film: each show pixel a 5x6 block of one colour, the
// PNG's; text frames are the 720x400 PNG taken pixel by nearest pixel into 1600x1200.
TEST(CaptureFilm, SquarePixelsAreWholeBlocksOfTheShowsPixels) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed to decode";
  Scratch s;
  std::string out;
  const long picked[] = {30, 200, 380};  // the logo, the closing, the end screen
  ASSERT_EQ(testutil::RunCommand(kTool + " --no-progress --esc-at " + std::to_string(kEscAt) +
                                     " --pixels square --video " + (s / "sq.mkv") + " --out " +
                                     (s / "png") + " --frames 30,200,380",
                                 out),
            0)
      << out;
  ASSERT_NE(out.find("at 1600x1200"), std::string::npos) << out;
  ASSERT_EQ(testutil::RunCommand("ffmpeg -v error -i " + (s / "sq.mkv") +
                                     " -vf \"select='eq(n\\,29)+eq(n\\,199)+eq(n\\,379)'\" "
                                     "-vsync 0 -frames:v 3 -f rawvideo -pix_fmt rgb24 " +
                                     (s / "sq.rgb"),
                                 out),
            0)
      << out;
  std::ifstream raw(s / "sq.rgb", std::ios::binary);
  constexpr int kW = 1600, kH = 1200;
  std::vector<uint8_t> film(size_t(kW) * kH * 3);
  int text = 0;
  for (long n : picked) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(raw.read(reinterpret_cast<char*>(film.data()), std::streamsize(film.size())));
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05ld.png", n);
    int w = 0, h = 0;
    const std::vector<uint8_t> png = ReadPngRgb(s / "png" + name, w, h);
    ASSERT_FALSE(png.empty());
    if (w == 720) ++text;
    long mismatched = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const size_t src = w == 320 ? size_t(y / 6) * 320 + size_t(x / 5)
                                    : size_t(y * 400 / kH) * 720 + size_t(x * 720 / kW);
        for (int c = 0; c < 3; ++c)
          mismatched +=
              film[(size_t(y) * kW + size_t(x)) * 3 + size_t(c)] != png[src * 3 + size_t(c)];
      }
    }
    EXPECT_EQ(mismatched, 0);
  }
  EXPECT_EQ(text, 1) << "frame 380 is the end screen";
}

// The lossless film at --scale 3: every graphics frame decodes to the PNG of that frame,
// each pixel a 3x3 block; text frames are the 720x400 PNG taken pixel by nearest pixel into
// 960x600, every one of its columns kept. After the show's last frame, the film holds it.
TEST(CaptureFilm, TheLosslessFilmsFramesAreThePngFrames) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed to decode";
  Scratch s;
  std::string out;
  const std::string esc = " --esc-at " + std::to_string(kEscAt);
  ASSERT_EQ(testutil::RunCommand(kTool + " --no-progress --scale 3" + esc + " --video " +
                                     (s / "f.mkv") + " --out " + (s / "png"),
                                 out),
            0)
      << out;
  const long frames = ReportedFrames(out);
  ASSERT_GT(frames, 0) << out;
  // Decoded as it goes: the raw frames would fill a gigabyte.
  FILE* raw =
      popen(("ffmpeg -v error -i " + (s / "f.mkv") + " -f rawvideo -pix_fmt rgb24 -").c_str(), "r");
  ASSERT_NE(raw, nullptr);
  constexpr int kW = 960, kH = 600;
  std::vector<uint8_t> film(size_t(kW) * kH * 3);
  int graphics = 0, text = 0;
  const long show_frames =
      long(std::distance(fs::directory_iterator(s / "png"), fs::directory_iterator())) - 1;
  EXPECT_GE(frames - show_frames, 140) << "the end screen is held at least 2 s";
  std::set<int> text_columns;
  for (long n = 1; n <= frames; ++n) {
    ASSERT_EQ(std::fread(film.data(), 1, film.size(), raw), film.size()) << "frame " << n;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05ld.png", std::min(n, show_frames));
    int w = 0, h = 0;
    const std::vector<uint8_t> png = ReadPngRgb(s / "png" + name, w, h);
    ASSERT_FALSE(png.empty()) << name;
    if (w == 320) {
      ++graphics;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(film[(size_t(y) * kW + x) * 3 + c], png[((y / 3) * 320 + x / 3) * 3 + c])
                << "graphics frame " << n << " at " << x << "," << y;
    } else {
      ++text;
      ASSERT_EQ(w, 720);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const int sx = x * 720 / kW, sy = y * 400 / kH;
          if (text == 1 && y == 0) text_columns.insert(sx);
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(film[(size_t(y) * kW + x) * 3 + c], png[(sy * 720 + sx) * 3 + c])
                << "text frame " << n << " at " << x << "," << y;
        }
    }
  }
  uint8_t extra = 0;
  EXPECT_EQ(std::fread(&extra, 1, 1, raw), 0u) << "the film has more frames than the show";
  pclose(raw);
  EXPECT_GT(graphics, 300);
  EXPECT_GT(text, 30);
  EXPECT_EQ(text_columns.size(), 720u) << "every column of the end screen is in the film";
}

// A film in 5:6 pixels too small for the end screen's 720 columns is refused in one line
// that says why and what to use; --scale 3 and up are made.
TEST(CaptureFilm, A56FilmTooSmallForTheEndScreenIsRefused) {
  Scratch s;
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(scale);
    std::string out;
    EXPECT_EQ(testutil::RunCommand(kTool + " --scale " + scale + " --video " + (s / "f.mkv"), out),
              2);
    EXPECT_NE(out.find("too small to read the end screen"), std::string::npos) << out;
    EXPECT_NE(out.find("--scale 3"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_FALSE(fs::exists(s / "f.mkv"));
  }
}

TEST(CaptureFolder, AReusedFolderHoldsOnlyTheNewShow) {
  Scratch s;
  const std::string dir = s / "cap";
  std::string out;
  const std::string esc = " --esc-at " + std::to_string(kEscAt);
  const std::string longer = " --esc-at " + std::to_string(kEscAt + 100);
  ASSERT_EQ(testutil::RunCommand(kTool + longer + " --frames 1-20 --out " + dir, out), 0) << out;
  std::ofstream(dir + "/notes.txt") << "mine";
  ASSERT_EQ(testutil::RunCommand(kTool + esc + " --frames 5 --out " + dir, out), 0) << out;
  EXPECT_NE(out.find("removed 20 frames and show.wav of an earlier capture from " + dir),
            std::string::npos)
      << out;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame-00005.png", "notes.txt", "show.wav"}));
  // The new show.wav, written over the earlier (longer) one, is the sound of a capture
  // into an empty folder, to the byte.
  const std::string fresh = s / "fresh";
  ASSERT_EQ(testutil::RunCommand(kTool + esc + " --frames 5 --out " + fresh, out), 0) << out;
  const auto bytes = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  const std::string wav = bytes(dir + "/show.wav");
  EXPECT_GT(wav.size(), 44u + 4u * 44100u);
  EXPECT_TRUE(wav == bytes(fresh + "/show.wav"));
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
      {"a film", esc + " --no-progress --scale 3 --video " + (s / "film.mkv"), s / "film.mkv"},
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
  std::string many = "1";
  for (int n = 2; n <= 1001; ++n) many += "," + std::to_string(3 * n);
  const std::string bad[] = {"--video show.avi",
                             "--video x.mp4 --scale 0",
                             "--video x.mp4 --pixels 5:6 --scale 9",
                             "--video x.mp4 --scale 3",  // square pixels: 1 or 2
                             "--video x.webm --pixels 5:6 --scale 4",
                             "--video x.mkv --pixels round",
                             "--out d --pixels square",
                             "--video x.mp4 --loudness loud",
                             "--out d --loudness -16",
                             "--video x.mkv --bogus 1",
                             "--out d --frames " + many};
  for (const std::string& args : bad) {
    SCOPED_TRACE(args.substr(0, 60));
    std::string out;
    EXPECT_EQ(testutil::RunCommand(kTool + " " + args, out), 2) << out;
    EXPECT_EQ(out.rfind("snowstar-capture: ", 0), 0u) << out;
  }
}

// (A read-only output, names up to 255 bytes, a full standard output and the signals
// are tests/safety's, over both programs.)
TEST(CaptureOutputs, TheVersionIsOneLine) {
  std::string out;
  EXPECT_EQ(testutil::RunCommand(kTool + " --version", out), 0);
  EXPECT_EQ(out, "snowstar-capture 1.0.0\n");
}

// Frames asked for after the show's end: the frames there are printed, then the frame
// the show ended at, and exit 1.
TEST(CaptureOutputs, FramesAfterTheEndSayWhereTheShowEnded) {
  std::string out;
  ASSERT_EQ(testutil::RunCommand(kTool + " --esc-at 60 --crc --frames 1-3", out), 0) << out;
  const std::string first_lines = out;
  Scratch s;
  ASSERT_EQ(testutil::RunCommand(kTool + " --esc-at 60 --frames none --out " + (s / "d"), out), 0);
  const size_t at = out.find("the show delivered ");
  ASSERT_NE(at, std::string::npos) << out;
  const long last = std::atol(out.c_str() + at + 19);
  ASSERT_GT(last, kEscAt + 300);
  ASSERT_EQ(testutil::RunCommand(
                "{ " + kTool + " --esc-at 60 --crc --frames 1-3,99999 2>" + (s / "e") + "; }", out),
            1);
  EXPECT_EQ(out, first_lines);
  EXPECT_EQ(ReadText(s / "e"), "snowstar-capture: the show ended at frame " + std::to_string(last) +
                                   "; there is no frame 99999\n");
}

}  // namespace

// ---- The pacing listing ------------------------------------------------------------------

// Each "refresh R frame F" line of a listing, and its blended part when there is one.
struct Listed {
  uint64_t refresh = 0, frame = 0, next = 0, weight = 0;
};
std::vector<Listed> Listing(const std::string& options) {
  std::string out;
  EXPECT_EQ(testutil::RunCommand(kTool + " --esc-at " + std::to_string(kEscAt) + " --pacing " +
                                     options + " 2>/dev/null",
                                 out),
            0)
      << out;
  std::vector<Listed> lines;
  std::stringstream in(out);
  for (std::string line; std::getline(in, line);) {
    Listed l;
    unsigned long long r = 0, f = 0, g = 0, w = 0;
    const int n =
        std::sscanf(line.c_str(), "refresh %llu frame %llu + frame %llu %llu/256", &r, &f, &g, &w);
    EXPECT_TRUE(n == 2 || n == 4) << line;
    l.refresh = r, l.frame = f, l.next = g, l.weight = w;
    lines.push_back(l);
  }
  return lines;
}

// Retrace k begins at the smallest t with k * 1796 * 1193182 < (t + 1) * 125875 and ends
// the scan-out of frame k - 1, which is then on screen; refresh R of a display at num/den
// Hz comes at the first frame's moment plus (R - 1) * den / num seconds.
constexpr unsigned __int128 kFramePeriod = (unsigned __int128)1796 * 1193182;
uint64_t FrameStart(uint64_t n) { return uint64_t((n + 1) * kFramePeriod / 125875); }
uint64_t FrameOnScreen(uint64_t t) {
  const uint64_t retrace = uint64_t(((unsigned __int128)(t + 1) * 125875 - 1) / kFramePeriod);
  return retrace == 0 ? 0 : retrace - 1;
}
uint64_t RefreshAt(uint64_t r, uint64_t num, uint64_t den) {
  const uint64_t first = FrameStart(1);
  return first + uint64_t((unsigned __int128)(r - 1) * den * 1193182 / num);
}

// A display at 60, 75, 120 or 144 Hz: at each refresh the frame due at that moment, from
// frame 1 to the show's last; at 60 Hz about one frame in seven is dropped, never two in a
// row; at the faster rates every frame is shown, 75 Hz holding one now and then, 120 Hz
// each once or twice, 144 Hz each twice or three times.
TEST(CapturePacing, EachRefreshShowsTheFrameDueThen) {
  std::string out;
  ASSERT_EQ(testutil::RunCommand(
                kTool + " --esc-at " + std::to_string(kEscAt) + " --crc --frames none", out),
            0);
  const uint64_t last = kEscAt + 328;  // the closing's frames after the pass that saw Esc
  struct Case {
    const char* hz;
    uint64_t num, den;
    uint64_t min_shows, max_shows;  // how often each frame is up
  } cases[] = {{"60", 60, 1, 0, 1},
               {"75", 75, 1, 1, 2},
               {"120", 120, 1, 1, 2},
               {"144", 144, 1, 2, 3},
               {"59.94", 5994, 100, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    const std::vector<Listed> lines = Listing(std::string("--display-hz ") + c.hz);
    ASSERT_FALSE(lines.empty());
    std::map<uint64_t, int> shows;
    uint64_t dropped = 0;
    bool dropped_before = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Listed& l = lines[i];
      ASSERT_EQ(l.refresh, i + 1);
      ASSERT_EQ(l.frame, FrameOnScreen(RefreshAt(l.refresh, c.num, c.den))) << l.refresh;
      EXPECT_EQ(l.weight, 0u);
      ++shows[l.frame];
      if (i > 0) {
        const uint64_t step = l.frame - lines[i - 1].frame;
        ASSERT_LE(step, 2u) << "refresh " << l.refresh;
        const bool drop = step == 2;
        EXPECT_FALSE(drop && dropped_before) << "two drops in a row at refresh " << l.refresh;
        dropped += drop;
        dropped_before = drop;
      }
    }
    EXPECT_EQ(lines.front().frame, 1u);
    EXPECT_EQ(lines.back().frame, last);
    // The listing ends with the last picture: the next refresh would come after it.
    EXPECT_GE(RefreshAt(lines.size() + 1, c.num, c.den),
              RefreshAt(1, c.num, c.den) + uint64_t(last * kFramePeriod / 125875) -
                  uint64_t(kFramePeriod / 125875));
    for (uint64_t f = 1; f <= last; ++f) {
      const int n = shows.count(f) ? shows[f] : 0;
      if (f > 1 && f < last) {
        EXPECT_GE(n, int(c.min_shows)) << "frame " << f;
        EXPECT_LE(n, int(c.max_shows)) << "frame " << f;
      }
    }
    // Frames lost: the show's frames less the display's refreshes over the same span.
    const double rate = double(c.num) / double(c.den);
    const double expected =
        rate < 125875.0 / 1796 ? lines.size() * (125875.0 / 1796 / rate - 1) : 0;
    EXPECT_NEAR(double(dropped), expected, 1.5);
  }
}

// Blending: each refresh mixes the frame due with the next by where it falls between the
// two retraces; at a display of the show's own rate there is nothing to mix.
TEST(CapturePacing, BlendWeighsTheTwoFramesAroundEachRefresh) {
  const std::vector<Listed> lines = Listing("--display-hz 144 --present blend");
  ASSERT_GT(lines.size(), 100u);
  int mixed = 0;
  for (const Listed& l : lines) {
    const uint64_t t = RefreshAt(l.refresh, 144, 1);
    ASSERT_EQ(l.frame, FrameOnScreen(t));
    const uint64_t start = FrameStart(l.frame), next_start = FrameStart(l.frame + 1);
    // The show's last picture has no next one to mix in.
    const uint64_t weight = l.frame == kEscAt + 328 ? 0 : (t - start) * 256 / (next_start - start);
    EXPECT_EQ(l.weight, weight) << "refresh " << l.refresh;
    if (l.weight > 0) {
      EXPECT_EQ(l.next, l.frame + 1);
      ++mixed;
    }
  }
  EXPECT_GT(mixed, int(lines.size()) / 2);
}

TEST(CapturePacing, BadPacingOptionsAreRefused) {
  const char* cases[] = {"--pacing",
                         "--display-hz 60",
                         "--display-hz 0 --pacing",
                         "--display-hz x --pacing",
                         "--display-hz 1001 --pacing",
                         "--display-hz 60 --pacing --present vrr",
                         "--present blend --out /tmp",
                         "--display-hz 60 --pacing --crc"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    std::string out;
    EXPECT_EQ(testutil::RunCommand(kTool + " " + c, out), 2) << out;
    EXPECT_NE(out.find("snowstar-capture: "), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;  // one line
  }
}

// -q: nothing at all on success, from a folder capture and a film; --no-progress leaves
// the lines saying what was written and drops only the progress line.
TEST(CaptureQuiet, QuietPrintsNothingAndNoProgressOnlyDropsTheProgress) {
  Scratch s;
  const std::string esc = " --esc-at " + std::to_string(kEscAt);
  for (const std::string quiet : {"-q", "--quiet"}) {
    SCOPED_TRACE(quiet);  // the second run also clears the first one's frames, quietly
    std::string out;
    ASSERT_EQ(
        testutil::RunCommand(kTool + " " + quiet + esc + " --frames 1-3 --out " + (s / "q"), out),
        0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fs::exists(s / "q/frame-00003.png"));
  }
  std::string out;
  ASSERT_EQ(testutil::RunCommand(kTool + " -q" + esc + " --video " + (s / "q.mp4"), out), 0);
  EXPECT_EQ(out, "");
  EXPECT_GT(fs::file_size(s / "q.mp4"), 1000u);
  ASSERT_EQ(testutil::RunCommand(kTool + " --no-progress" + esc + " --video " + (s / "n.mp4") +
                                     " 2>" + (s / "err.txt"),
                                 out),
            0);
  EXPECT_EQ(ReadText(s / "err.txt"), "");
  EXPECT_NE(out.find("wrote " + (s / "n.mp4")), std::string::npos) << out;
  EXPECT_NE(out.find("LUFS"), std::string::npos) << out;
  // A failure still says why under -q.
  ASSERT_EQ(testutil::RunCommand(kTool + " -q --out /proc/no-such-folder", out), 1);
  EXPECT_NE(out.find("snowstar-capture: "), std::string::npos) << out;
}

namespace {

// A film past `ulimit -f` gets SIGXFSZ at the write that passes it: the capture ends of
// it and leaves neither the film nor its temporary. (The card's memory file, which a limit
// under its size would have refused at power-on with the same signal, is then kept in
// memory instead.) Each of the signals is tested on the output file itself.
TEST(CaptureSignals, AFilmPastAFileSizeLimitLeavesNoTemporary) {
  Scratch s;
  std::string out;
  const int code = testutil::RunCommand("ulimit -c 0; ulimit -f 100; " + kTool +
                                            " --no-progress --crc --esc-at 30 --scale 3 --video " +
                                            (s / "film.mkv"),
                                        out);
  EXPECT_EQ(code, 128 + SIGXFSZ) << out;
  EXPECT_NE(out.find("frame 358 picture "), std::string::npos) << "the show ran: " << out;
  EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 0);
}

}  // namespace

namespace {

// A copy stripped of its tail (the music and the star after its sections) says so in the
// line the intro says, writes nothing (no folder, no PNG, no show.wav, no film, no CRC
// line) and exits 1.
TEST(CaptureFaults, AProgramFileWithoutItsTailWritesNothing) {
  Scratch s;
  const std::string copy = s / "stripped-capture";
  fs::copy_file(kTool, copy);
  std::string out;
  ASSERT_EQ(testutil::RunCommand("strip " + copy, out), 0) << out;
  ASSERT_LT(fs::file_size(copy), fs::file_size(kTool));
  for (const std::string& args : {std::string("--crc --frames 1-5"), "--out " + (s / "frames"),
                                  "--scale 3 --video " + (s / "f.mkv")}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(testutil::RunCommand(copy + " --no-progress --esc-at 30 " + args, out), 1) << out;
    EXPECT_EQ(out,
              "snowstar-capture: the program file has lost its data (the music and the star "
              "stored at its end); stripping the program cuts them off, so install or copy it "
              "unstripped\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 1);
  }
}

}  // namespace
