/*
 * Checks the choice of drawing path on made-up facts, and the reading of those facts from a
 * temporary directory tree and from environment variables. Two tables run choose_drawing with stub
 * callbacks that record whether they were asked, so a row fails on a needless question as well as
 * on a wrong path. The environment test changes variables of the test process itself, so it clears
 * them before each reading.
 */
#include "shell/drawing_policy.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvelo::shell {
namespace {

namespace fs = std::filesystem;
using Path = DrawingPath;
using Display = DisplayKind;

// One row of the path table. Where display_asked is false, the facts alone must settle the choice,
// and the display named in the row must have no effect on it.
struct Case {
  const char* what;
  DrawingFacts facts;
  Display display;
  Path expected;
  bool display_asked;
};

const std::vector<std::string> kIntel{"i915"};

// Render nodes renderD128, renderD129, ... with these drivers.
std::vector<RenderNode> nodes_of(const std::vector<std::string>& drivers) {
  std::vector<RenderNode> nodes;
  nodes.reserve(drivers.size());
  // The number is taken from the size before the push, so {"vgem", "i915"} becomes renderD128 with
  // vgem and renderD129 with i915.
  for (const auto& driver : drivers) nodes.push_back({"/dev/dri/renderD" + std::to_string(128 + nodes.size()), driver});
  return nodes;
}

TEST(DrawingPolicy, ThePathFollowsTheMachineAndTheUser) {
  // Without drivers the facts hold no render node, so the "0" row shows the setting winning where
  // the device test would otherwise choose software.
  const auto forced = [](const char* value, const std::vector<std::string>& drivers = {}) {
    DrawingFacts facts;
    facts.user_setting = value;
    facts.render_nodes = nodes_of(drivers);
    return facts;
  };
  const auto gpu = [](const std::vector<std::string>& drivers) {
    DrawingFacts facts;
    facts.render_nodes = nodes_of(drivers);
    return facts;
  };
  // Both sets of facts keep a real GPU, and their rows name a display that takes its buffers. Only
  // the flag can turn the result to software.
  DrawingFacts compositing_off = gpu(kIntel);
  compositing_off.webkit_compositing_disabled = true;
  DrawingFacts software_gl = gpu({"amdgpu"});
  software_gl.software_gl_requested = true;

  const Case cases[] = {
      {"a laptop's GPU on its own X server", gpu(kIntel), Display::x11_direct, Path::webkit_default, true},
      {"a laptop's GPU under Wayland", gpu({"amdgpu"}), Display::wayland, Path::webkit_default, true},
      {"a GPU among stand-ins", gpu({"vgem", "nouveau"}), Display::x11_direct, Path::webkit_default, true},
      {"a render node whose driver is unknown", gpu({""}), Display::x11_direct, Path::webkit_default, true},
      {"no render node", gpu({}), Display::x11_direct, Path::software, false},
      {"only a stand-in render node", gpu({"vgem"}), Display::wayland, Path::software, false},
      {"Xvfb or VNC on a machine with a GPU", gpu(kIntel), Display::x11_indirect, Path::software, true},
      {"a display of no known kind", gpu(kIntel), Display::unknown, Path::software, true},
      {"the user forces software", forced("1", kIntel), Display::x11_direct, Path::software, false},
      {"any other value forces it too", forced("yes", kIntel), Display::wayland, Path::software, false},
      {"the user lets WebKit decide on a virtual display", forced("0"), Display::x11_indirect, Path::webkit_default,
       false},
      {"an empty setting is no setting", forced("", kIntel), Display::x11_direct, Path::webkit_default, true},
      {"WebKit's compositing is turned off", compositing_off, Display::x11_direct, Path::software, false},
      {"OpenGL's software rasteriser is asked for", software_gl, Display::wayland, Path::software, false},
  };
  for (const auto& c : cases) {
    bool asked = false;
    // The EGL stub agrees every time, so the path checked here is the one the facts and the
    // display lead to.
    const auto choice = choose_drawing(
        c.facts,
        [&] {
          asked = true;
          return c.display;
        },
        [](const std::string&) { return true; });
    EXPECT_EQ(choice.path, c.expected) << c.what << " (" << choice.reason << ")";
    EXPECT_EQ(asked, c.display_asked) << c.what;
    EXPECT_FALSE(choice.reason.empty()) << c.what;
  }
}

// WebKit's own policy aborts the program where OpenGL does not come up: it is asked first, on the
// first GPU's render node, and only where that policy would be chosen.
TEST(DrawingPolicy, WhereOpenGLDoesNotStartTheWindowIsDrawnInSoftware) {
  // node_asked tells three outcomes apart: null when the check must not run, "" when it runs
  // without a GPU node, and a path when it runs on that node.
  struct EglCase {
    const char* what;
    std::optional<std::string> user_setting;
    std::vector<std::string> drivers;
    Display display;
    bool egl_starts;
    Path expected;
    const char* node_asked;  // nullptr: OpenGL is not asked
  };
  // In the first row renderD128 belongs to vgem and is passed over, so renderD129 is the node
  // asked about. The "0" rows have no nodes, which gives the empty name.
  const EglCase cases[] = {
      {"a GPU whose driver starts",
       {},
       {"vgem", "i915"},
       Display::x11_direct,
       true,
       Path::webkit_default,
       "/dev/dri/renderD129"},
      {"a GPU whose driver does not start",
       {},
       {"amdgpu"},
       Display::wayland,
       false,
       Path::software,
       "/dev/dri/renderD128"},
      {"WebKit's policy forced where OpenGL does not start", "0", {}, Display::x11_indirect, false, Path::software, ""},
      {"WebKit's policy forced where it starts", "0", {}, Display::x11_indirect, true, Path::webkit_default, ""},
      {"software forced: OpenGL is not asked", "1", kIntel, Display::x11_direct, false, Path::software, nullptr},
      {"no GPU: OpenGL is not asked", {}, {}, Display::x11_direct, false, Path::software, nullptr},
  };
  for (const auto& c : cases) {
    DrawingFacts facts;
    facts.user_setting = c.user_setting;
    facts.render_nodes = nodes_of(c.drivers);
    // An optional, because an empty name is a valid question and must differ from no question.
    std::optional<std::string> asked;
    const auto choice = choose_drawing(
        facts, [&] { return c.display; },
        [&](const std::string& node) {
          asked = node;
          return c.egl_starts;
        });
    EXPECT_EQ(choice.path, c.expected) << c.what << " (" << choice.reason << ")";
    if (c.node_asked)
      EXPECT_EQ(asked, std::string(c.node_asked)) << c.what;
    else
      EXPECT_FALSE(asked.has_value()) << c.what;
    // The flag is set only when the check ran and said no. The row that forces software has
    // egl_starts false as well, yet expects no flag because nothing was asked.
    EXPECT_EQ(choice.egl_fails, c.node_asked && !c.egl_starts) << c.what;
  }
}

TEST(DrawingPolicy, RenderNodesAreReadWithTheirDrivers) {
  // The process id keeps test runs going on at the same time apart; remove_all clears what an
  // earlier run with the same id may have left.
  const fs::path root = fs::temp_directory_path() / ("tarvelo-drawing-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path dev = root / "dev" / "dri";
  const fs::path sys = root / "sys" / "class" / "drm";
  fs::create_directories(dev);
  // card0 is no render node; renderD129 has no device link (a node bound into a container).
  for (const char* name : {"card0", "renderD129", "renderD128", "renderD130"}) {
    // Empty plain files are enough, since render_nodes looks only at the names in this directory.
    std::FILE* file = std::fopen((dev / name).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  for (const auto& [node, driver] : {std::pair{"renderD128", "i915"}, std::pair{"renderD130", "vgem"}}) {
    fs::create_directories(sys / node / "device");
    // The driver directories are not created, so these links dangle. That is enough, as reading a
    // link yields its target's text whether or not the target exists.
    fs::create_directory_symlink(root / "sys" / "bus" / "pci" / "drivers" / driver, sys / node / "device" / "driver");
  }
  EXPECT_EQ(render_nodes(dev, sys), (std::vector<RenderNode>{{(dev / "renderD128").string(), "i915"},
                                                             {(dev / "renderD129").string(), ""},
                                                             {(dev / "renderD130").string(), "vgem"}}));
  // A directory that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(render_nodes(root / "missing", sys).empty());
  fs::remove_all(root);
}

TEST(DrawingPolicy, TheEnvironmentIsRead) {
  struct Variable {
    const char* name;
    const char* value;
  };
  // Unsets all four variables first, so that neither the caller's environment nor the previous
  // reading shows through. The reading also lists the machine's real render nodes, which is why
  // the checks below look only at fields that come from the environment.
  const auto with = [](std::initializer_list<Variable> set) {
    for (const char* name :
         {"TARVELO_SOFTWARE_DRAWING", "WEBKIT_DISABLE_COMPOSITING_MODE", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"})
      ::unsetenv(name);
    for (const auto& v : set) ::setenv(v.name, v.value, 1);
    return read_drawing_facts();
  };
  EXPECT_FALSE(with({}).user_setting.has_value());
  // Here "0" is kept as text, because choose_drawing gives it a meaning of its own; for the
  // switches below it simply means off.
  EXPECT_EQ(with({{"TARVELO_SOFTWARE_DRAWING", "0"}}).user_setting, "0");
  EXPECT_TRUE(with({{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}).webkit_compositing_disabled);
  EXPECT_FALSE(with({{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}).webkit_compositing_disabled);
  EXPECT_TRUE(with({{"LIBGL_ALWAYS_SOFTWARE", "true"}}).software_gl_requested);
  EXPECT_TRUE(with({{"GALLIUM_DRIVER", "llvmpipe"}}).software_gl_requested);
  // Two near misses together: a driver name that is neither llvmpipe nor softpipe, and a switch
  // that is set but empty.
  EXPECT_FALSE(with({{"GALLIUM_DRIVER", "iris"}, {"LIBGL_ALWAYS_SOFTWARE", ""}}).software_gl_requested);
  // Called only for its clearing: the four variables are left unset for whatever runs next in this
  // process.
  with({});
}

}  // namespace
}  // namespace tarvelo::shell
