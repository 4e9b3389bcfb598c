// The sdl back-end as a whole: starting and ending SDL, the clock, the user's
// folders and the debugger hooks. The window, the events, the sound and the
// dialogs each have a file of their own (sdl_window, sdl_events, sdl_audio,
// sdl_dialogs; the message boxes in sdl_message_box).
#include "platform/sdl/sdl_platform.h"

#include "platform/posix/posix_services.h"
#include "platform/sdl/sdl_state.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

namespace kestrel::platform {

SdlPlatform::SdlPlatform(Options options) : m_options(std::move(options)), m_impl(std::make_unique<Impl>())
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS);
    m_impl->startTicks = SDL_GetTicks64();
    m_impl->nextFrameAt = SDL_GetPerformanceCounter();
}

SdlPlatform::~SdlPlatform()
{
    Close();
    sdl::StopControllers(*m_impl);
    if (m_impl->imgui) {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    if (m_impl->texture)
        SDL_DestroyTexture(m_impl->texture);
    if (m_impl->renderer)
        SDL_DestroyRenderer(m_impl->renderer);
    if (m_impl->window)
        SDL_DestroyWindow(m_impl->window);
    SDL_Quit();
}

void SdlPlatform::SetInputScript(InputScript script)
{
    m_player.SetScript(std::move(script));
    m_scripted = true;
}

// --- clock ------------------------------------------------------------------

std::uint32_t SdlPlatform::Milliseconds()
{
    return static_cast<std::uint32_t>(SDL_GetTicks64() - m_impl->startTicks);
}

std::uint64_t SdlPlatform::HighResolutionCounter()
{
    return SDL_GetPerformanceCounter();
}

std::uint64_t SdlPlatform::HighResolutionFrequency()
{
    return SDL_GetPerformanceFrequency();
}

void SdlPlatform::Sleep(std::uint32_t milliseconds)
{
    SDL_Delay(milliseconds);
}

// --- folders and the debugger ---------------------------------------------------

std::filesystem::path SdlPlatform::UserDataHome()
{
    return posix::ResolveUserDataHome();
}

std::filesystem::path SdlPlatform::RuntimeFolder()
{
    return posix::ResolveRuntimeFolder();
}

LockAttempt SdlPlatform::LockInstance(const std::filesystem::path& lockFile)
{
    return posix::LockFile(lockFile);
}

std::filesystem::path SdlPlatform::ExecutableFile()
{
    return posix::ResolveExecutableFile();
}

bool SdlPlatform::IsDebuggerAttached()
{
    return posix::IsDebuggerAttached();
}

void SdlPlatform::BreakIntoDebugger()
{
    posix::BreakIntoDebugger();
}

} // namespace kestrel::platform
