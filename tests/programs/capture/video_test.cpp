// kestrin-capture --video run as a program: the file ffmpeg and ffprobe read
// back, the pictures and music in it compared with the PNG and WAV captures
// of the same run, and the ways it fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "tests/support/tool_files.h"
#include "tests/support/tool_run.h"
#include "tests/support/testdata.h"

namespace {

using tt::Bytes;

const std::string kCapture = KESTRIN_CAPTURE;
const std::string kModule = std::string(KESTRIN_TESTDATA) + "/modules/ballz-finalman-quickie.xm";

// Seven scenes sharing one section: a 32 x 24 picture of many indices under
// a shade that rises by one every frame at 24 frames per second.
struct ShadedShow {
    tt::TempDir dir;

    ShadedShow() {
        Bytes values(32 * 24);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) values[size_t(y * 32 + x)] = uint8_t(x * 8 + y);
        tt::write(dir / "nivale.dat",
                  tt::raw_archive({{"p.pal", tt::palette_table()}, {"g.png", tt::png8(32, 24, values)}}));
        std::string script;
        for (int k = 0; k < 7; ++k) script += "b" + std::to_string(k) + ".plg {\n<common>\n}\n";
        script += "common {\nt = texture(in=g.png);\nf: oscilator(fce=4,freq=24,phase=-12);\n"
                  "output: screen(pal=p.pal,xres=32,yres=24,in=t,shade=f);\n}\n";
        tt::write(dir / "nivale.plg", script);
        tt::write(dir / "nivale.xm", tt::read(kModule));
    }

    tt::Result capture(std::vector<std::string> args, const std::string& path = "") {
        return tt::run(kCapture, args, dir.path(), path);
    }
};

// Runs a program found on PATH (ffmpeg, ffprobe) through env, with an argv.
tt::Result tool(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), name);
    return tt::run("/usr/bin/env", args);
}

// ffprobe's "key=value" lines for the entries asked.
std::string probe(const std::string& file, const std::string& stream, const std::string& entries) {
    const tt::Result r = tool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                                          "stream=" + entries, "-of", "default=noprint_wrappers=1", file});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string frame_name(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    return name;
}

// The RGB pixels of a PNG capture, as ffmpeg decodes them.
Bytes png_rgb(const std::string& path) {
    tt::TempDir out;
    const tt::Result r = tool("ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", out / "p"});
    EXPECT_EQ(r.status, 0) << r.err;
    return tt::read(out / "p");
}

TEST(CaptureVideo, LosslessVideoHoldsTheFramesAndTheMusicExactly) {
    KESTRIN_NEEDS_TESTDATA();
    ShadedShow show;
    const tt::Result r = show.capture(
        {"--fps", "24", "--seconds", "0.5", "--video", "show.mkv", "--out", "frames", "--wav", "music.wav"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Only the video and what was asked for: no folder of parts left behind.
    EXPECT_EQ(tt::list_dir(show.dir.path()),
              (std::vector<std::string>{"frames", "music.wav", "nivale.dat", "nivale.plg", "nivale.xm", "show.mkv"}));

    // 24 lines enlarged 30 times reach 720; 12 frames at 24 per second.
    EXPECT_EQ(probe(show.dir / "show.mkv", "v:0", "codec_name,width,height,r_frame_rate,nb_read_frames"),
              "codec_name=ffv1\nwidth=960\nheight=720\nr_frame_rate=24/1\nnb_read_frames=12\n");
    EXPECT_EQ(probe(show.dir / "show.mkv", "a:0", "codec_name,sample_rate,channels"),
              "codec_name=flac\nsample_rate=44100\nchannels=2\n");

    // The pictures: each frame is its PNG capture enlarged 30 times.
    tt::TempDir out;
    const tt::Result pictures =
        tool("ffmpeg", {"-v", "error", "-i", show.dir / "show.mkv", "-f", "rawvideo", "-pix_fmt", "rgb24", out / "v"});
    ASSERT_EQ(pictures.status, 0) << pictures.err;
    const Bytes video = tt::read(out / "v");
    const size_t frame_bytes = 960 * 720 * 3;
    ASSERT_EQ(video.size(), 12 * frame_bytes);
    ASSERT_EQ(tt::list_dir(show.dir / "frames").size(), 12u);
    Bytes previous;
    for (int n = 0; n < 12; ++n) {
        SCOPED_TRACE(n);
        const Bytes small = png_rgb(show.dir / "frames/" + frame_name(n));
        ASSERT_EQ(small.size(), 32u * 24 * 3);
        Bytes expected(frame_bytes);
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 960; ++x)
                for (int c = 0; c < 3; ++c)
                    expected[(size_t(y) * 960 + size_t(x)) * 3 + size_t(c)] =
                        small[(size_t(y / 30) * 32 + size_t(x / 30)) * 3 + size_t(c)];
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), video.begin() + long(n * frame_bytes)));
        EXPECT_NE(small, previous) << "the shade should change every frame";
        previous = small;
    }

    // The music: the same samples as the WAV capture, from the first frame on.
    const tt::Result sound = tool("ffmpeg", {"-v", "error", "-i", show.dir / "show.mkv", "-map", "0:a", "-f", "s16le",
                                             "-acodec", "pcm_s16le", out / "a"});
    ASSERT_EQ(sound.status, 0) << sound.err;
    const Bytes wav = tt::read(show.dir / "music.wav");
    ASSERT_EQ(wav.size(), 44u + 22050 * 4);
    EXPECT_EQ(tt::read(out / "a"), Bytes(wav.begin() + 44, wav.end()));
}

TEST(CaptureVideo, EachKindOfFileIsOneFfprobeAccepts) {
    KESTRIN_NEEDS_TESTDATA();
    struct Case {
        const char* file;
        std::vector<std::string> scale;
        const char* video;
    };
    const Case cases[] = {
        {"show.mp4", {}, "codec_name=h264\nwidth=960\nheight=720\nr_frame_rate=30/1\nnb_read_frames=6\n"},
        {"show.webm", {"--scale", "2"}, "codec_name=vp9\nwidth=64\nheight=48\nr_frame_rate=30/1\nnb_read_frames=6\n"},
        {"show.mkv", {"--scale", "1"}, "codec_name=ffv1\nwidth=32\nheight=24\nr_frame_rate=30/1\nnb_read_frames=6\n"},
    };
    ShadedShow show;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"--fps", "30", "--frames", "6", "--video", c.file};
        args.insert(args.end(), c.scale.begin(), c.scale.end());
        const tt::Result r = show.capture(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(probe(show.dir / c.file, "v:0", "codec_name,width,height,r_frame_rate,nb_read_frames"), c.video);
        EXPECT_NE(probe(show.dir / c.file, "a:0", "codec_name"), "");
    }
    // No PNG frames without --out.
    EXPECT_FALSE(tt::exists(show.dir / "capture"));
}

TEST(CaptureVideo, WithoutFfmpegOneLineNamesThePackageAndNothingIsWritten) {
    KESTRIN_NEEDS_TESTDATA();
    ShadedShow show;
    tt::TempDir empty;
    const tt::Result r = show.capture({"--frames", "3", "--video", "show.mp4"}, empty.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin-capture: ffmpeg not found; install the Debian package 'ffmpeg'\n");
    EXPECT_EQ(tt::list_dir(show.dir.path()), (std::vector<std::string>{"nivale.dat", "nivale.plg", "nivale.xm"}));
}

TEST(CaptureVideo, FailingFfmpegShowsItsLastLinesAndLeavesNothing) {
    KESTRIN_NEEDS_TESTDATA();
    struct Case {
        const char* name;
        const char* script;  // the stand-in ffmpeg, a shell script
        const char* shown;   // a line the failure must show
    };
    const char* const lines = "i=1; while [ $i -le 12 ]; do echo \"ffmpeg line $i\" >&2; i=$((i+1)); done; exit 1\n";
    const Case cases[] = {
        {"ends at once", "", "ffmpeg line 12"},
        {"ends after the frames", "/bin/cat >/dev/null\n", "ffmpeg line 12"},
        {"the join fails", "case \"$*\" in *copy*) echo 'cannot join' >&2; exit 1;; esac\n/bin/cat >/dev/null\nexit 0\n",
         "cannot join"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShadedShow show;
        tt::TempDir bin;
        tt::write(bin / "ffmpeg", std::string("#!/bin/sh\n") + c.script + lines);
        ASSERT_EQ(chmod((bin / "ffmpeg").c_str(), 0755), 0);
        const tt::Result r = show.capture({"--fps", "24", "--frames", "30", "--video", "show.mkv"}, bin.path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        if (std::string(c.shown) == "ffmpeg line 12") {
            EXPECT_NE(r.err.find("ffmpeg line 3\n"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("ffmpeg line 2\n"), std::string::npos) << "only the last lines: " << r.err;
        }
        EXPECT_EQ(tt::list_dir(show.dir.path()), (std::vector<std::string>{"nivale.dat", "nivale.plg", "nivale.xm"}));
    }
}

}  // namespace
