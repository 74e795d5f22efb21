/*
 * Draws a Stage with Dear ImGui in an SDL window over OpenGL and turns widget activity into
 * UiEvents. Create brings up window, contexts and fonts in dependency order, and the destructor
 * releases them in reverse. Per frame, PumpEvents feeds SDL events to ImGui and the stage,
 * DrawFrame walks the object trees and posts events, and Present swaps the buffers. Drawn text is
 * checked for glyphs on the way: characters the font lacks gather in _missing, move to _wanted
 * after rendering and are baked in by RebuildFonts, so they can show from the next frame.
 */
#include "orvanta/scene/imgui_view.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <fstream>

#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::Scene {
namespace {

ImVec4 ToImGui(const Colour& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Decodes UTF-8; malformed bytes are skipped.
template <class F>
void ForEachCodepoint(const std::string& text, F&& fn) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t c = *p;
        int extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            // The lead byte keeps its low bits and each continuation byte adds six. E4 BD A0
            // starts as 4, becomes 0x13D, then 0x4F60.
            c &= 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07;
            extra = 3;
        } else {
            // A stray continuation byte, or one from 0xF8 up, cannot start a sequence, so decoding
            // tries again one byte later.
            ++p;
            continue;
        }
        // A sequence cut off by the end of the text stops the decoding. With two bytes left and
        // extra = 2, p[2] would lie outside the string.
        if (end - p <= extra) break;
        bool ok = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        p += extra + 1;
        if (ok) fn(c);
    }
}

}  // namespace

// The handles start as null so that the destructor can test each one and release a view that was
// only partly built.
struct ImGuiView::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    ImGuiContext* imgui = nullptr;
    ViewSettings settings;
    ImVector<ImWchar> ranges;
    // Set once both ImGui backends are up. The destructor shuts them down, and RebuildFonts
    // replaces the font texture, only when this is true.
    bool backendsReady = false;
};

std::unique_ptr<ImGuiView> ImGuiView::Create(const ViewSettings& settings, std::string* error) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<ImGuiView> {
        if (error) *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    // With none of these variables set there is no display to open, so SDL is pointed at its
    // offscreen driver. An explicit SDL_VIDEODRIVER is left to decide for itself.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return fail("SDL_Init failed");

    auto impl = std::make_unique<Impl>();
    impl->settings = settings;
    // SDL reads these attributes while it creates the window and context, so they come first. The
    // 3.2 core profile matches the "#version 150" shaders requested below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    impl->window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    settings.width, settings.height,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!impl->window) {
        SDL_Quit();
        return fail("SDL_CreateWindow failed");
    }
    impl->context = SDL_GL_CreateContext(impl->window);
    if (!impl->context) {
        SDL_DestroyWindow(impl->window);
        SDL_Quit();
        return fail("SDL_GL_CreateContext failed");
    }
    SDL_GL_MakeCurrent(impl->window, impl->context);
    // Swapping does not wait for the display's refresh, so Present does not pace the frames.
    SDL_GL_SetSwapInterval(0);

    IMGUI_CHECKVERSION();
    impl->imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui::GetStyle().FrameRounding = 4.f;
    ImGui::GetStyle().FramePadding = ImVec2(10, 6);

    auto view = std::unique_ptr<ImGuiView>(new ImGuiView(std::move(impl)));
    // Needs the ImGui context but no backend: while backendsReady is false it fills the font atlas
    // and leaves OpenGL textures alone.
    view->RebuildFonts();
    ImGui_ImplSDL2_InitForOpenGL(view->_impl->window, view->_impl->context);
    if (!ImGui_ImplOpenGL3_Init("#version 150")) {
        if (error) *error = "OpenGL 3 renderer initialisation failed";
        return nullptr;
    }
    view->_impl->backendsReady = true;
    return view;
}

ImGuiView::ImGuiView(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

// The backends still use the ImGui and GL contexts, and the GL context belongs to the window, so
// the order runs from the backends down to SDL itself.
ImGuiView::~ImGuiView() {
    if (_impl->backendsReady) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    if (_impl->imgui) ImGui::DestroyContext(_impl->imgui);
    if (_impl->context) SDL_GL_DeleteContext(_impl->context);
    if (_impl->window) SDL_DestroyWindow(_impl->window);
    SDL_Quit();
}

std::string ImGuiView::RendererName() const {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer ? renderer : "";
}

std::uint32_t ImGuiView::WindowId() const { return SDL_GetWindowID(_impl->window); }

// Builds one merged font from the default ranges, some punctuation and symbol blocks, and the
// characters in _wanted. Call it outside an ImGui frame, because it clears the atlas that frame
// would be using.
void ImGuiView::RebuildFonts() {
    ImGuiIO& io = ImGui::GetIO();
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
    static const ImWchar kPunctuation[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2700, 0x27BF,
                                           0x3000, 0x303F, 0xFF00, 0xFFEF, 0};
    builder.AddRanges(kPunctuation);
    for (char32_t c : _wanted)
        if (c <= 0xFFFF) builder.AddChar(static_cast<ImWchar>(c));
    // ImGui keeps the pointer to these ranges until the atlas is built, so they live in Impl.
    // BuildRanges appends, hence the clearing.
    _impl->ranges.clear();
    builder.BuildRanges(&_impl->ranges);

    io.Fonts->Clear();
    _loadedFont.clear();
    bool first = true;
    for (const auto& file : _impl->settings.fontFiles) {
        // ImGui asserts on a font file it cannot open, so unreadable ones are passed over first.
        if (!std::ifstream(file).good()) continue;
        ImFontConfig config;
        config.FontNo = 0;
        // The first font that loads is the base and later files only add glyphs it lacks. Merging
        // needs an existing font, so `first` stays true until a load succeeds: if file one is
        // absent, file two becomes the base.
        config.MergeMode = !first;
        config.OversampleH = 1;
        config.PixelSnapH = true;
        if (io.Fonts->AddFontFromFileTTF(file.c_str(), _impl->settings.fontSize, &config, _impl->ranges.Data) &&
            first) {
            _loadedFont = file;
            first = false;
        }
    }
    if (first) {
        Platform::Console::LogWarning("No UI font file found; Chinese text will not render");
        io.Fonts->AddFontDefault();
    }
    io.Fonts->Build();
    // The texture on the graphics card still holds the old atlas and would not match the new glyph
    // positions.
    if (_impl->backendsReady) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

void ImGuiView::NoteText(const std::string& text) {
    ImFont* font = ImGui::GetFont();
    ForEachCodepoint(text, [&](char32_t c) {
        // A character already in _wanted has been through a rebuild. If no font file has it,
        // noting it again would rebuild the fonts on every frame.
        if (c < 0x80 || c > 0xFFFF || _wanted.count(c)) return;
        if (!font->FindGlyphNoFallback(static_cast<ImWchar>(c))) _missing.insert(c);
    });
}

// Joins the requested characters that the rebuilt font still lacks with those noted since the last
// rebuild. With no font loaded, every requested character counts as missing.
std::set<char32_t> ImGuiView::MissingGlyphs() const {
    std::set<char32_t> out;
    ImFont* font = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    for (char32_t c : _wanted)
        if (!font || !font->FindGlyphNoFallback(static_cast<ImWchar>(c))) out.insert(c);
    for (char32_t c : _missing) out.insert(c);
    return out;
}

void ImGuiView::PumpEvents(Stage& stage) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        // Tested before the window filter below, because SDL_QUIT is not a window event and would
        // be skipped there.
        if (event.type == SDL_QUIT) stage.RequestQuit();
        if (event.type != SDL_WINDOWEVENT || event.window.windowID != SDL_GetWindowID(_impl->window)) continue;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
            stage.SetPaused(true);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            stage.SetPaused(false);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            stage.RequestQuit();
            break;
        default:  // focus gained or lost: not a pause
            break;
        }
    }
}

// The position stays in force until the next call; DrawFrame applies it again on every frame.
void ImGuiView::SetPointer(float x, float y, bool down) { _pointer = Pointer{x, y, down}; }

std::optional<ItemRect> ImGuiView::RectOf(const std::string& objectName) const {
    auto it = _rects.find(objectName);
    if (it == _rects.end()) return std::nullopt;
    return it->second;
}

void ImGuiView::DrawFrame(Stage& stage) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // Placed after the SDL backend has written its own mouse state and before ImGui::NewFrame
    // reads it; in any other order the set pointer would be lost or come a frame late.
    if (_pointer) {
        io.MousePos = ImVec2(_pointer->x, _pointer->y);
        io.MouseDown[0] = _pointer->down;
    }
    ImGui::NewFrame();
    _inFrame = true;
    _rects.clear();

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##stage", nullptr, flags);
    // The loaded scene is drawn first, so when both scenes use a name, its object is the one
    // RectOf reports.
    if (Scene* scene = stage.ActiveScene())
        for (auto* root : scene->Roots()) DrawObject(stage, *root);
    for (auto* root : stage.PersistentScene().Roots()) DrawObject(stage, *root);
    ImGui::End();
    ImGui::Render();
    _inFrame = false;

    int w = 0, h = 0;
    // The drawable is measured in pixels and can exceed the window size on high-density displays:
    // 800x600 at scale 2 needs a 1600x1200 viewport.
    SDL_GL_GetDrawableSize(_impl->window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.09f, 0.10f, 0.13f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    // Waits until the draw data has been rendered, since that data refers to the old atlas. The
    // characters enter _wanted first because RebuildFonts reads them from there.
    if (!_missing.empty()) {
        _wanted.insert(_missing.begin(), _missing.end());
        _missing.clear();
        RebuildFonts();
    }
}

// Draws one object and its subtree. Returning on a hidden object also hides its descendants, so
// testing each object's own flag is enough.
void ImGuiView::DrawObject(Stage& stage, SceneObject& object) {
    if (!object.ActiveSelf()) return;
    // The address keeps equal widget labels such as "##input" apart between objects and stays the
    // same from frame to frame, which ImGui needs to track focus and presses.
    ImGui::PushID(&object);
    const Layout& layout = object.layout;
    if (layout.sameLine) ImGui::SameLine();
    if (layout.x || layout.y) {
        const ImVec2 room = ImGui::GetWindowSize();
        // An unset coordinate keeps the cursor, and a negative one counts from the far edge: x =
        // -120 in an 800 wide window gives 680.
        auto place = [](std::optional<float> v, float current, float extent) {
            if (!v) return current;
            return *v < 0 ? extent + *v : *v;
        };
        ImGui::SetCursorPos(ImVec2(place(layout.x, ImGui::GetCursorPosX(), room.x),
                                   place(layout.y, ImGui::GetCursorPosY(), room.y)));
    }

    const bool container = !object.Children().empty();
    const bool child = container && layout.width > 0 && layout.height > 0;
    if (child) {
        ImGui::BeginChild("##box", ImVec2(layout.width, layout.height), layout.frame);
    } else if (container) {
        ImGui::BeginGroup();
    }
    // The event carries the object's weak handle, so waiting in the queue does not keep the object
    // alive.
    auto post = [&](UiEvent::Kind kind, std::string text = {}, bool value = false) {
        stage.Post(UiEvent{kind, object.Handle(), std::move(text), value});
    };
    // Reads the rectangle of the last ImGui item, so it must directly follow the widget it
    // measures. The first rectangle stored under a name in a frame is kept.
    auto record = [&] {
        if (_rects.count(object.Name())) return;
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        _rects[object.Name()] = ItemRect{min.x, min.y, max.x - min.x, max.y - min.y};
    };

    if (Label* label = object.GetLabel()) {
        NoteText(label->text);
        ImGui::PushStyleColor(ImGuiCol_Text, ToImGui(label->colour));
        // Wrap positions are window coordinates: width 200 with the cursor at 30 wraps at 230.
        // Zero wraps at the window's right edge.
        ImGui::PushTextWrapPos(layout.width > 0 ? ImGui::GetCursorPosX() + layout.width : 0.f);
        ImGui::TextUnformatted(label->text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        record();
    }
    if (TextInput* input = object.GetInput()) {
        NoteText(input->text);
        NoteText(input->hint);
        // ImGui edits a copy. The object's own text is not touched here; the new text travels in
        // the event.
        std::string text = input->text;
        ImGui::SetNextItemWidth(layout.width > 0 ? layout.width : 260.f);
        if (ImGui::InputTextWithHint("##input", input->hint.c_str(), &text)) post(UiEvent::Kind::TextChanged, text);
        record();
    }
    if (Toggle* toggle = object.GetToggle()) {
        NoteText(toggle->caption);
        bool on = toggle->isOn;
        if (ImGui::Checkbox(toggle->caption.c_str(), &on)) post(UiEvent::Kind::ToggleChanged, {}, on);
        record();
    }
    // A button without a caption of its own shows its first shown child label as its caption (the
    // label a panel rewrites, as a toggle-style button does); only a button with neither shows its name.
    SceneObject* captionChild = nullptr;
    if (Button* button = object.GetButton()) {
        std::string caption = button->caption;
        if (caption.empty()) {
            for (auto* c : object.Children()) {
                if (c->ActiveSelf() && c->GetLabel()) {
                    captionChild = c;
                    caption = c->GetLabel()->text;
                    break;
                }
            }
            if (!captionChild) caption = object.Name();
        }
        NoteText(caption);
        caption += "###button";  // the same widget whatever its caption says
        // For a container the layout size belongs to its box, so the button then fits its caption.
        const bool clicked = ImGui::Button(caption.c_str(), ImVec2(container ? 0.f : layout.width,
                                                                    container ? 0.f : layout.height));
        // When a mouse click ends, release and click fall in the same frame; this order queues
        // Release before Click.
        if (ImGui::IsItemActivated()) post(UiEvent::Kind::Press);
        if (ImGui::IsItemDeactivated()) post(UiEvent::Kind::Release);
        if (clicked) post(UiEvent::Kind::Click);
        record();
        // The caption label is not drawn by itself, so it takes the button's rectangle and RectOf
        // can still find it by name.
        if (captionChild) _rects[captionChild->Name()] = _rects[object.Name()];
    }

    for (auto* c : object.Children()) {
        if (c != captionChild) DrawObject(stage, *c);
    }

    if (child) {
        ImGui::EndChild();
    } else if (container) {
        ImGui::EndGroup();
        // EndGroup turns the group into one item, whose rectangle is widened by 6 on each side:
        // (10,10)-(110,40) is framed as (4,4)-(116,46).
        if (layout.frame) {
            const ImVec2 pad(6, 6);
            ImGui::GetWindowDrawList()->AddRect(
                ImVec2(ImGui::GetItemRectMin().x - pad.x, ImGui::GetItemRectMin().y - pad.y),
                ImVec2(ImGui::GetItemRectMax().x + pad.x, ImGui::GetItemRectMax().y + pad.y),
                ImGui::GetColorU32(ImGuiCol_Border), 4.f);
        }
    }
    if (container && !_rects.count(object.Name())) record();
    ImGui::PopID();
}

void ImGuiView::RequestScreenshot(std::filesystem::path path) { _screenshotPath = std::move(path); }

void ImGuiView::Present(Stage& stage) {
    // Pixels are read before the swap, because the back buffer's content is undefined afterwards.
    if (_screenshotPath) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(_impl->window, &w, &h);
        std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // GL's rows run bottom to top.
        std::vector<unsigned char> flipped(pixels.size());
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        // With h = 3, output row 0 is copied from source row 2.
        for (int y = 0; y < h; ++y)
            std::copy_n(pixels.data() + (h - 1 - y) * row, row, flipped.data() + y * row);
        // Empty on success. The request is dropped either way, so a failed write is not retried.
        _screenshotError = WritePng(*_screenshotPath, w, h, flipped);
        _screenshotPath.reset();
    }
    SDL_GL_SwapWindow(_impl->window);
}

// Returns nullopt on success and the reason otherwise. The buffer needs four bytes per pixel, so a
// 2x2 picture takes at least 16.
std::optional<std::string> WritePng(const std::filesystem::path& path, int width, int height,
                                    const std::vector<unsigned char>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4)
        return "no picture to write";
    if (path.has_parent_path()) {
        // The directory error is not reported itself; if the folder is really absent, the write
        // below fails and reports the path.
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4))
        return "cannot write " + path.string();
    return std::nullopt;
}

}  // namespace Quorvel::OrvantaBot::Scene
