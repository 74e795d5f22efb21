#pragma once
// Draws a stage with Dear ImGui in an SDL2 window with an OpenGL 3 context, and turns the window's
// input into the stage's UI events. Under SDL's offscreen video driver (SDL_VIDEODRIVER=offscreen)
// the context comes from EGL and no display is needed; when neither a display nor a driver is set,
// the view chooses the offscreen driver itself.
//
// Text is drawn with a font that carries the CJK glyphs (WenQuanYi Micro Hei from Debian's
// fonts-wqy-microhei, with DejaVu Sans merged in for symbols such as ✓ and ✗). Only the glyphs in
// use are rasterised: Latin, the common punctuation ranges and every other character the view has
// met in a text; a character met for the first time is added by rebuilding the font atlas after
// that frame.
//
// Minimising the window pauses the stage, restoring it resumes it; focus changes do nothing.
// Clicks, presses, releases and edits are collected while the ImGui frame is open and handed to
// the stage as events, which run after the frame has ended.
//
// Threads: the UI thread only; one view at a time per process.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Scene {

struct ViewSettings {
    int width = 1280;
    int height = 720;
    std::string title = "Orvanta Bot SDK Sample";
    float fontSize = 20.f;
    /// The first file is the main font; later ones fill in glyphs it lacks. Missing files are
    /// skipped; with none at all ImGui's built-in Latin font is used.
    std::vector<std::string> fontFiles = {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
};

struct ItemRect {
    float x = 0, y = 0, width = 0, height = 0;
    float CentreX() const { return x + width / 2; }
    float CentreY() const { return y + height / 2; }
};

class ImGuiView final : public IFrameView {
public:
    /// Opens the window and the GL context; nullptr with `error` set when that fails.
    static std::unique_ptr<ImGuiView> Create(const ViewSettings& settings, std::string* error);
    ~ImGuiView() override;
    ImGuiView(const ImGuiView&) = delete;
    ImGuiView& operator=(const ImGuiView&) = delete;

    void PumpEvents(Stage& stage) override;
    void DrawFrame(Stage& stage) override;
    void Present(Stage& stage) override;

    /// Writes the next presented picture to `path` as PNG.
    void RequestScreenshot(std::filesystem::path path);
    /// The outcome of the last screenshot: empty when it was written, else the error text.
    const std::optional<std::string>& ScreenshotError() const { return _screenshotError; }
    bool ScreenshotPending() const { return _screenshotPath.has_value(); }

    /// Puts the pointer into ImGui's input state instead of the window's mouse (tests, scripts).
    void SetPointer(float x, float y, bool down);
    void ClearPointer() { _pointer.reset(); }
    /// Where the named object's widget was drawn in the last frame.
    std::optional<ItemRect> RectOf(const std::string& objectName) const;

    /// Characters met in a text that no font file has (rendered as a fallback mark).
    std::set<char32_t> MissingGlyphs() const;
    /// The main font file actually loaded (empty for ImGui's built-in font).
    const std::string& LoadedFont() const { return _loadedFont; }
    std::string RendererName() const;
    /// The SDL window's id (for window events).
    std::uint32_t WindowId() const;
    /// True between the start and the end of the ImGui frame (no handler may run then).
    bool InFrame() const { return _inFrame; }

private:
    struct Impl;
    explicit ImGuiView(std::unique_ptr<Impl> impl);
    void DrawObject(Stage& stage, SceneObject& object);
    void NoteText(const std::string& text);
    void RebuildFonts();

    std::unique_ptr<Impl> _impl;
    std::optional<std::filesystem::path> _screenshotPath;
    std::optional<std::string> _screenshotError;
    struct Pointer {
        float x, y;
        bool down;
    };
    std::optional<Pointer> _pointer;
    std::map<std::string, ItemRect> _rects;
    std::set<char32_t> _wanted;   // every non-ASCII character asked for
    std::set<char32_t> _missing;  // met in this frame and not in the atlas
    std::string _loadedFont;
    bool _inFrame = false;
};

/// Writes RGBA pixels (rows top to bottom) as a PNG; the error text or nothing.
std::optional<std::string> WritePng(const std::filesystem::path& path, int width, int height,
                                    const std::vector<unsigned char>& rgba);

}  // namespace Quorvel::OrvantaBot::Scene
