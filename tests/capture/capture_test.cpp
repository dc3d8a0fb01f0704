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
      {"show.mkv", "--scale 1", "ffv1", "flac", 320, 200, "5:6", false},  // 5:6 by default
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
                                     " --pixels 5:6 --scale 1 --video " + (s / "c.mkv") +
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
                                     " --pixels 5:6 --scale 1 --video " + (s / "c.mp4"),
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
                                       " --scale 1 --video " + (s / name),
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
