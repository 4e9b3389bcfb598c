#include "app/program.h"

#include "archive/archive.h"
#include "core/exception.h"
#include "core/format.h"
#include "core/report.h"
#include "core/text.h"
#include "dxdraw/act/act.h"
#include "dxdraw/blend.h"
#include "dxdraw/font/face_resolver.h"
#include "dxdraw/picture/picture.h"
#include "dxdraw/screen.h"
#include "game/game_host.h"
#include "game/game_saves.h"
#include "game/play_screens.h"
#include "game/prompts.h"
#include "game/debug_window.h"
#include "game/save_dialog.h"
#include "game/settings_dialogs.h"
#include "game/title_screen.h"
#include "game/game_state.h"
#include "message/message_view.h"
#include "message/stream_voices.h"
#include "save/save_store.h"
#include "sound/sound_device.h"
#include "sound/stream.h"
#include "script/run_game.h"
#include "shell/display_device.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "kestrel_version.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace kestrel {

namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kErrorCaption = u"エラー";

// The exception type of an error whose box the player has seen already.
constexpr std::int32_t kTypeShownError = 2;

// The instance lock's place when the runtime folder cannot hold it.
constexpr const char* kFallbackLockName = "kestrel.lock";

MessageBoxAnswer StartupError(std::u16string_view text, MessageBoxIcon icon = MessageBoxIcon::Error,
    MessageBoxOwner owner = MessageBoxOwner::None)
{
    MessageBoxRequest request;
    request.caption = kErrorCaption;
    request.text = text;
    request.icon = icon;
    request.owner = owner;
    return ShowMessageBox(request);
}

// A stable name for the lock of one user data folder: two games sharing
// settings and saves must not run at once, two with their own folders may.
std::string LockName(const fs::path& userFolder)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (char c : userFolder.string()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, "kestrel-%016llx.lock", static_cast<unsigned long long>(hash));
    return name;
}

constexpr std::u16string_view kGameErrorLead = u"エラーが起きたため、ゲームを終了します。";

// What the player is told of an error that ends the game: the file of the
// game's data and its line where the error has them, and the reason.
std::u16string GameErrorText(const ExceptionHandle& e)
{
    const std::u16string_view source = e.Source();
    const std::u16string_view message = e.Message();
    // Errors of the data name the file ("_start.txt", "config.xml"); those of
    // the engine name a part of it ("main", "script/scr_gui") and carry the
    // data's name in the message where there is one.
    const bool aFile = source.find(u'.') != std::u16string_view::npos;
    std::u16string where;
    if (aFile && e.Line() > 0)
        where = Format(u"%s %d 行目: ", source, e.Line());
    else if (aFile && !message.starts_with(source))
        where = std::u16string(source) + u": ";
    return Format(u"%s\n\n%s%s", kGameErrorLead, where, message);
}

void ReportGameException(const ExceptionHandle& e)
{
    DebugOutput(u"Exception Error:\n");
    DebugOutput(Format(u"    Type: %d\n", e.Type()));
    DebugOutput(Format(u"  Source: %s\n", e.Source()));
    DebugOutput(Format(u"    Line: %d\n", e.Line()));
    DebugOutput(Format(u"     Ptr: %p\n", e.Ptr()));
    DebugOutput(Format(u" Message: %s\n", e.Message()));
}

// An error the player has been shown a box for already: it ends the game
// with exit status 1 and no second box.
[[noreturn]] void ThrowShownError(std::u16string_view what)
{
    ThrowExceptionOfType(kTypeShownError, u"main", u"%s", what);
}

// An error of the game, in a box over its window.
void ShowErrorBox(std::u16string_view text)
{
    StartupError(text, MessageBoxIcon::Error, MessageBoxOwner::MainWindow);
}

bool IsFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A folder holds a game when it has the system archive, or the scenario as
// an archive or a development tree.
bool HoldsGame(const fs::path& folder)
{
    return IsFile(folder / "system.saf") || IsFile(folder / "script.saf") ||
        IsFile(folder / "script" / "data" / "_start.txt");
}

// The folders the game is looked for in without --data: the program's real
// folder and the one where the player started it.
struct GamePlaces {
    fs::path program;
    fs::path start; // empty when the current folder could not be read
};

// The installed demo game: share/kestrel/demo under the prefix the program
// was installed to, found from the program's own folder.
fs::path InstalledDemo(const fs::path& programFolder)
{
    return (programFolder / KESTREL_SHARE_FROM_BIN / "demo").lexically_normal();
}

// Where the game's data is: the folder given with --data (and nowhere else
// then); else the program's own folder when system.saf is there, else its
// ../data, a folder of those two with the scenario but no system.saf still
// counting when neither has system.saf; else the current folder. With none
// of them holding a game, the installed demo is offered; without it (or
// declined), nothing, after a box that lists every folder searched.
fs::path FindGameData(const CommandLineOptions& options, const GamePlaces& places)
{
    std::vector<fs::path> searched;
    if (options.dataFolder) {
        searched.push_back(fs::absolute(*options.dataFolder));
    } else {
        const std::vector<fs::path> beside{places.program, (places.program / ".." / "data").lexically_normal()};
        for (const fs::path& folder : beside) {
            if (IsFile(folder / "system.saf"))
                return folder;
        }
        for (const fs::path& folder : beside) {
            if (HoldsGame(folder))
                return folder;
        }
        searched = beside;
        if (!places.start.empty() && std::find(beside.begin(), beside.end(), places.start) == beside.end())
            searched.push_back(places.start);
    }
    for (const fs::path& folder : searched) {
        if (HoldsGame(folder))
            return folder;
    }
    std::u16string list;
    for (const fs::path& folder : searched)
        list += u"  " + folder.u16string() + u"\n";
    constexpr std::u16string_view kHowTo =
        u"ゲームのフォルダを --data で指定するか (例: kestrel --data ~/games/mygame)、"
        u"ゲームのフォルダで kestrel を起動してください。";

    const fs::path demo = InstalledDemo(places.program);
    if (!options.dataFolder && HoldsGame(demo)) {
        MessageBoxRequest offer;
        offer.caption = u"kestrel";
        offer.text = Format(u"ゲームのデータが次のフォルダにありませんでした:\n%s\n付属のデモゲーム (%s) を遊びますか?\n\n"
                            u"ほかのゲームを遊ぶには、%s",
            list, demo.u16string(), kHowTo);
        offer.buttons = MessageBoxButtons::YesNo;
        offer.icon = MessageBoxIcon::Question;
        DebugOutput(offer.text);
        if (ShowMessageBox(offer) == MessageBoxAnswer::Yes)
            return demo;
        ThrowShownError(u"データがありません。");
    }

    std::u16string text = u"データがありません。\n\nゲームのデータ (system.saf、script.saf、sound.saf または "
                          u"script/data) が次のフォルダにありませんでした:\n";
    text += list;
    text += u"\n";
    text += kHowTo;
    DebugOutput(text);
    ShowErrorBox(text);
    ThrowShownError(u"データがありません。");
}

// An archive of the game that is there but cannot be read: the box names
// the file and why.
[[noreturn]] void ArchiveUnreadable(const fs::path& path)
{
    const std::u16string_view problem = LastArchiveProblem();
    const std::u16string text = IsFile(path)
        ? Format(u"データが壊れているため読めません。\n\n%s\n(%s)", path.u16string(),
              problem.empty() ? std::u16string_view(u"the file cannot be read") : problem)
        : Format(u"データがありません。\n\n%s が見つかりません。", path.u16string());
    DebugOutput(text);
    ShowErrorBox(text);
    ThrowShownError(text);
}

// The game data: the three archives and what the game run loads first.
class GameData {
public:
    // Throws (after the player's box) when the game's data is missing or
    // cannot be read.
    GameData(const CommandLineOptions& options, const GamePlaces& places)
    {
        const fs::path base = FindGameData(options, places);
        DebugOutput(Format(u"main: the game data is in %s", base.u16string()));
        m_system = ComPtr<IArchive>::Adopt(OpenSafArchive(base / "system.saf"));
        if (!m_system && IsFile(base / "system.saf"))
            ArchiveUnreadable(base / "system.saf");
        if (IsFile(base / "script" / "data" / "_start.txt") && !options.forceArchives) {
            m_script = ComPtr<IArchive>::Adopt(NewDirArchive(base / "script" / "data"));
            m_sound = ComPtr<IArchive>::Adopt(NewDirArchive(base / "script" / "sound"));
            if (!m_sound)
                ArchiveUnreadable(base / "script" / "sound");
        } else {
            m_script = ComPtr<IArchive>::Adopt(OpenSafArchive(base / "script.saf"));
            if (!m_script)
                ArchiveUnreadable(base / "script.saf");
            m_sound = ComPtr<IArchive>::Adopt(OpenSafArchive(base / "sound.saf"));
            if (!m_sound)
                ArchiveUnreadable(base / "sound.saf");
        }
    }

    IArchive* System() const { return m_system.get(); }
    IArchive& Script() const { return *m_script; }
    IArchive& Sound() const { return *m_sound; }

private:
    ComPtr<IArchive> m_system;
    ComPtr<IArchive> m_script;
    ComPtr<IArchive> m_sound;
};

void StopAllChannels()
{
    for (std::int32_t channel = 0; channel < sound::kStreamChannels; ++channel)
        sound::StopChannel(channel);
}

// The sample rate of the SoundFreq setting.
std::int32_t SoundRate(std::int32_t setting)
{
    switch (setting) {
    case 1:
        return 22050;
    case 2:
        return 11025;
    default:
        return 44100;
    }
}

// The menu's save and load (the save and load dialog over the store) and
// the manual.
class GameMenuCommands final : public GameCommands {
public:
    GameMenuCommands(TextScript::GameSaves& saves, const TextScript::ScreenContext& context,
        TextScript::SettingsDialogs& settings)
        : m_saves(saves), m_context(context), m_settings(settings)
    {
    }
    void Manual() override { TextScript::ShowManual(m_context); }
    void SystemSettings() override { m_settings.SystemSettings(); }
    void SoundSettings() override { m_settings.SoundSettings(); }
    void HeroName() override { m_settings.HeroName(); }
    void DebugWindow() override { TextScript::ShowDebugWindow(); }

    void SaveDialog() override
    {
        if (TextScript::ShowSaveLoadDialog(TextScript::SaveDialogMode::Save, m_saves) != -1)
            TextScript::ShowNotice(u"セーブしました", 2000);
    }
    std::optional<std::int32_t> LoadDialog() override
    {
        const std::int32_t index = TextScript::ShowSaveLoadDialog(TextScript::SaveDialogMode::Load, m_saves);
        return index >= 0 ? std::optional<std::int32_t>(index) : std::nullopt;
    }

private:
    TextScript::GameSaves& m_saves;
    const TextScript::ScreenContext& m_context;
    TextScript::SettingsDialogs& m_settings;
};

// The system dialog's view of the display: the frame's device and its toggle.
class FrameDisplay final : public TextScript::DisplayControl {
public:
    explicit FrameDisplay(WinApp& frame) : m_frame(frame) {}
    bool IsWindowed() override { return !m_frame.Device() || m_frame.Device()->IsWindowed(); }
    void ToggleFullScreen() override { m_frame.ToggleFullScreen(); }

private:
    WinApp& m_frame;
};

// The game run: the data, the shared artwork and fonts, the save store, and
// one game cycle after another until a run ends the program.
void RunGameCycles(const CommandLineOptions& options, const fs::path& userFolder, const GamePlaces& places,
    WinApp& frame)
{
    GameData data(options, places);

    // The shared system artwork.
    if (!data.System())
        ThrowException(u"script/scr_gui", u"Script Error: file not found '%s'.", u"SYSTEM");
    DxDraw::SurfacePtr system(DxDraw::LoadPicture(*data.System(), u"SYSTEM", DxDraw::MissingPicture::NotAllowed));
    // The wait icons are cut from it: a smaller picture is refused here, not
    // read past its edge later.
    if (system->Width() < DxDraw::kIconSheetWidth || system->AbsHeight() < DxDraw::kIconSheetHeight) {
        ThrowException(u"main", u"The SYSTEM picture is %d x %d pixels; it needs at least %d x %d.", system->Width(),
            system->AbsHeight(), DxDraw::kIconSheetWidth, DxDraw::kIconSheetHeight);
    }
    DxDraw::Messages().iconSurface = system.get();
    struct ForgetIcons {
        ~ForgetIcons() { DxDraw::Messages().iconSurface = nullptr; }
    } forget;

    // The system's sound effects.
    if (sound::SoundAvailable() && data.System()) {
        for (const auto& [slot, name] : {std::pair{0, u"SUBMIT.WAV"}, std::pair{1, u"CANCEL.WAV"}}) {
            if (const auto wave = ReadArchiveMember(*data.System(), name))
                sound::LoadOneShot(slot, *wave);
        }
    }

    // The font list the settings dialog offers.
    const std::vector<std::u16string> fonts = DxDraw::font::JapaneseFixedPitchFaces();
    if (fonts.empty()) {
        StartupError(u"日本語フォントが見つかりません。日本語の等幅フォントをインストールしてください。");
        ThrowException(u"main", u"no Japanese fixed-pitch font is installed");
    }
    DebugOutput(Format(u"main: %d Japanese fixed-pitch fonts", static_cast<std::int32_t>(fonts.size())));

    ApplySoundSettings();
    GreyPlayTimeItems();

    // config.xml, checked whole before anything shows: a missing key is
    // reported now, not found missing inside a screen.
    TextScript::GameConfig config;
    try {
        config = TextScript::ReadGameConfig(data.Script());
    } catch (const ExceptionHandle& error) {
        StartupError(error.Message());
        ThrowShownError(error.Message());
    }
    if (!config.windowCaption.empty())
        frame.Window().SetTitle(config.windowCaption);
    // The global record before the save store is read: defaults from config.xml.
    TextScript::Game().global = TextScript::GlobalData{};
    DxDraw::Messages().heroNames = {config.firstName, config.lastName};
    TextScript::Game().chrPositions = config.chrPositions;
    TextScript::Game().chlPositions = config.chlPositions;

    save::SaveStore store(userFolder / "save.dat");
    TextScript::GameSaves saves(store, &data.Script());
    FrameDisplay display(frame);
    TextScript::GameSettingsDialogs settingsDialogs(display, fonts, &data.Sound());
    TextScript::ScreenContext context{&data.Script(), &data.Sound(), &config, &saves, &settingsDialogs};
    TextScript::PlayScreens screens(saves, &context);
    TextScript::GameResources resources{&data.Script(), &data.Sound(), system.get(), &screens, &saves, &context};
    TextScript::GameHost game(data.Script(), resources);

    // The logo, with the settings greyed meanwhile.
    for (std::int32_t id : {command::SoundSettings, command::SystemSettings, command::HeroName})
        EnableMenuItem(id, false);
    try {
        TextScript::ShowBrandLogo(context);
    } catch (const ScriptException& request) {
        // No menu request has a meaning before the title (their items are
        // greyed); one that came anyway ends the logo, never the program.
        DebugOutput(Format(u"main: request %d during the logo ignored", request.Code()));
    }
    for (std::int32_t id : {command::SoundSettings, command::SystemSettings, command::HeroName})
        EnableMenuItem(id, true);

    // The menu's save, load and manual, unless the caller brought its own.
    GameMenuCommands menuCommands(saves, context, settingsDialogs);
    struct Commands {
        WinApp& frame;
        GameCommands* previous;
        ~Commands() { frame.SetGameCommands(previous); }
    } commands{frame, frame.Commands()};
    if (!frame.Commands())
        frame.SetGameCommands(&menuCommands);
    TextScript::GameRunHost& host = game.RunHost();
    TextScript::Game().debugLevel = options.debugLevel;
    std::int32_t start = 0;
    struct StopChannels {
        ~StopChannels() { StopAllChannels(); }
    } stopAtTheEnd;
    do {
        GreyPlayTimeItems();
        start = TextScript::RunGame(host, u"_start.txt", start);
        StopAllChannels();
    } while (start != 0);
}

// The devices from bring-up to teardown around the game cycles. Returns
// whether the program ended well.
bool BringUpAndPlay(platform::Platform& platform, WinApp& frame, const CommandLineOptions& options,
    const fs::path& userFolder, const GamePlaces& places)
{
    AppSettings& settings = Settings();
    if (!DxDraw::InitTasks())
        return false;

    const std::int32_t version = platform.GetWindow().VideoVersion();
    DebugOutput(Format(u"DirectX=%X\n", version));
    if (version <= 0x6FF) {
        StartupError(u"このゲームをプレイするには DirectX7か、それ以上のバーションをインストールする必要があります。");
        DxDraw::FreeAllTasks();
        return false;
    }

    DisplayDevice device(platform.GetWindow());
    DriverChooser chooser;
    if (options.selectDriver)
        chooser = [&](const std::vector<std::u16string>& drivers) { return SelectDriver(platform, drivers); };
    if (device.Init(kGameWidth, kGameHeight, 24, settings.FullScreen == 1, chooser, settings.RefreshRate) != 0) {
        StartupError(u"ディスプレイの初期化に失敗しました。");
        DxDraw::FreeAllTasks();
        return false;
    }
    if (!device.IsWindowed())
        frame.HideMenuBar();
    if (options.plainPixelRoutines)
        DxDraw::ForcePerPixelKernels(true);
    DebugOutput(Format(u"main: monitor refresh rate %d Hz", device.MonitorFrequency()));

    DxDraw::ViewPtr<DxDraw::DxDrawGroup> root = DxDraw::MakeView<DxDraw::DxDrawGroup>();
    root->SetPosition(0, 0);

    sound::SoundParameters soundParameters;
    soundParameters.enabled = !options.soundOff;
    soundParameters.rate = SoundRate(settings.SoundFreq);
    soundParameters.highPriority = settings.SoundPriority > 0;
    soundParameters.streamSize = settings.StreamSize;
    sound::SoundStartup(platform.Audio(), soundParameters);
    // Sound comes down on every way out, a failure of the bring-up below
    // included: its thread must never outlive the program's statics. (The
    // teardown shuts it down in its place; a second shutdown does nothing.)
    struct SoundDown {
        ~SoundDown() { sound::SoundShutdown(); }
    } soundDown;
    static DxDraw::StreamVoices voices;
    DxDraw::Messages().voices = &voices;

    InputStartup(platform, RepeatTick{1, 60});

    SetMessageSpeed(settings.MessageWait);
    CheckMenuRadioItem(command::MessageSlow, command::MessageFastest,
        kMessageSpeedMenuItems[static_cast<std::size_t>(GetMessageSpeedIndex())]);
    SetAutoSpeed(settings.MessageSkip);
    CheckMenuRadioItem(command::AutoNone, command::AutoFastest,
        kAutoSpeedMenuItems[static_cast<std::size_t>(GetAutoSpeedIndex())]);

    auto* screen = new DxDraw::DxScreenSurface32(platform.GetDisplay());
    screen->CreateBackBuffer(kGameWidth, kGameHeight);
    root->AddChild(screen);
    CheckMenuRadioItem(command::SkipNormal, command::SkipAuto, FrameSkipItem(settings.SkipFrame));
    const std::int32_t skip = settings.SkipFrame == 0 ? 1 : settings.SkipFrame - 1;
    screen->SetSkip(skip, skip);
    frame.SetDisplay(&device, screen);

    AppState& app = App();
    app.root = root.get();
    app.screen = screen;

    // Whatever ends the game, the teardown below runs: the sound thread must
    // be stopped and the settings written whatever was thrown. An error
    // is shown to the player before the window goes, with the music
    // stopped.
    bool ok = true;
    auto failed = [&](std::u16string_view text) {
        StopAllChannels();
        ShowErrorBox(text);
        ok = false;
    };
    try {
        RunGameCycles(options, userFolder, places, frame);
    } catch (const ExceptionHandle& e) {
        if (e.IsQuit()) {
            if (e.Message() != u"Quit")
                DebugOutput(Format(u"main: %s", e.Message()));
        } else {
            ReportGameException(e);
            if (e.Type() == kTypeShownError)
                ok = false;
            else
                failed(GameErrorText(e));
        }
    } catch (const ScriptException& request) {
        DebugOutput(Format(u"main: request %d reached no game run", request.Code()));
        failed(Format(u"%s\n\nrequest %d reached no game run", kGameErrorLead, request.Code()));
    } catch (const std::bad_alloc&) {
        DebugOutput(u"main: out of memory");
        failed(Format(u"%s\n\nメモリが足りません。", kGameErrorLead));
    } catch (const std::exception& failure) {
        DebugOutput(Format(u"main: %s", Utf8ToUtf16(failure.what())));
        failed(Format(u"%s\n\n%s", kGameErrorLead, Utf8ToUtf16(failure.what())));
    } catch (...) {
        DebugOutput(u"main: an unknown exception ended the game");
        failed(Format(u"%s\n\nunknown exception", kGameErrorLead));
    }

    // Teardown, in the reverse order.
    app.screen = nullptr;
    app.root = nullptr;
    frame.SetDisplay(nullptr, nullptr);
    screen->Delete();
    DxDraw::FreeAllTasks();
    root.reset();
    settings.FullScreen = device.IsWindowed() ? 0 : 1;
    device.Release();
    StopAllChannels();
    DxDraw::Messages().voices = nullptr;
    sound::SoundShutdown();
    InputShutdown();
    return ok;
}

} // namespace

// The driver selection dialog (dialog 102).
class DriverDialog final : public platform::Dialog {
public:
    explicit DriverDialog(const std::vector<std::u16string>& drivers) : Dialog(102, u"ドライバの選択"), m_drivers(drivers)
    {
        platform::DialogControl text;
        text.kind = platform::ControlKind::Text;
        text.label = u"このゲームで使用する DirectDraw のドライバを選択して下さい。";
        Add(text);
        platform::DialogControl list;
        list.id = 1000;
        list.kind = platform::ControlKind::ComboBox;
        Add(list);
        platform::DialogControl ok;
        ok.id = platform::kIdOk;
        ok.kind = platform::ControlKind::Button;
        ok.label = u"OK";
        ok.isDefault = true;
        Add(ok);
        platform::DialogControl cancel;
        cancel.id = platform::kIdCancel;
        cancel.kind = platform::ControlKind::Button;
        cancel.label = u"ｷｬﾝｾﾙ";
        cancel.sameLine = true;
        Add(cancel);
    }

    void OnInit() override
    {
        platform::DialogControl* list = Control(1000);
        list->items = m_drivers;
        list->value = m_drivers.empty() ? -1 : 0;
    }

    void OnCommand(std::int32_t id, platform::Notification notification) override
    {
        if (notification != platform::Notification::Clicked)
            return;
        if (id == platform::kIdOk)
            EndDialog(Control(1000)->value);
        else if (id == platform::kIdCancel)
            EndDialog(-1);
    }

private:
    std::vector<std::u16string> m_drivers;
};

std::int32_t SelectDriver(platform::Platform& platform, const std::vector<std::u16string>& drivers)
{
    DriverDialog dialog(drivers);
    return platform.GetDialogs().RunModal(dialog);
}

fs::path InstanceLockFile(const fs::path& runtimeFolder, const fs::path& userFolder)
{
    return runtimeFolder / LockName(userFolder);
}

fs::path UserDataFolder(const fs::path& home)
{
    return home / "quillmoor" / "kestrel_trial";
}

bool CreateFolderLevels(const fs::path& folder)
{
    fs::path level;
    for (const fs::path& part : folder) {
        level /= part;
        if (part == level.root_path() || part.empty())
            continue;
        std::error_code error;
        const fs::file_status status = fs::status(level, error);
        if (status.type() == fs::file_type::not_found) {
            if (!fs::create_directory(level, error) && !fs::is_directory(level))
                return false;
        } else if (!error && status.type() != fs::file_type::directory) {
            return false; // a file where a folder must be: an invalid name
        }
    }
    std::error_code error;
    return fs::is_directory(folder, error);
}

void ApplySoundSettings()
{
    TextScript::ApplyAllSoundSettings();
}

std::string_view ProgramVersion()
{
    return "kestrel " KESTREL_VERSION_TEXT;
}

namespace {

// The folder of the program's real file (links resolved), else of the path it
// was started by.
fs::path ProgramFolder(platform::Platform& platform, const CommandLineOptions& options)
{
    const fs::path executable = platform.Folders().ExecutableFile();
    if (!executable.empty())
        return executable.parent_path();
    std::error_code error;
    const fs::path named = fs::weakly_canonical(fs::absolute(options.programFolder), error);
    return error ? fs::absolute(options.programFolder) : named;
}

int ResponseFileMissing(std::u16string_view name)
{
    MessageBoxRequest request;
    request.caption = u"Error";
    request.text = Format(u"File not found '%s'", name);
    request.icon = MessageBoxIcon::Warning;
    ShowMessageBox(request);
    return kExitFailed;
}

int RunProgramUnguarded(platform::Platform& platform, const std::vector<std::u16string>& arguments,
    const ProgramHooks& hooks)
{
    AppSettings& settings = Settings();
    settings = AppSettings{};
    App() = AppState{};
    App().platform = &platform;

    // The command line alone first: it may name the user folder, ask for help
    // or hold a response file that cannot be read.
    CommandLineOptions early;
    const ParseResult first = ParseOptions(arguments, u"", early);
    if (first.status == ParseResult::Status::ResponseFileMissing)
        return ResponseFileMissing(first.problem);
    if (first.status == ParseResult::Status::UsageError) {
        std::fprintf(stderr, "kestrel: %s\nTry 'kestrel --help'.\n", Utf16ToUtf8(first.problem).c_str());
        return kExitUsage;
    }
    if (early.showHelp) {
        std::fputs(CommandLineHelp().data(), stdout);
        return kExitDone;
    }
    if (early.showVersion) {
        std::printf("%s\n", ProgramVersion().data());
        return kExitDone;
    }

    // The user data folder, and one instance per folder.
    fs::path userFolder;
    if (early.userFolder) {
        userFolder = *early.userFolder;
    } else {
        const fs::path home = platform.Folders().UserDataHome();
        userFolder = home.empty() ? early.programFolder : UserDataFolder(home);
    }
    userFolder = fs::absolute(userFolder);
    const fs::path runtime = platform.Folders().RuntimeFolder();
    platform::LockAttempt lock = platform.Folders().LockInstance(InstanceLockFile(runtime, userFolder));
    if (lock.heldElsewhere) {
        DebugOutput(Format(u"main: another instance of the game is running (for %s)", userFolder.u16string()));
        return kExitDone;
    }
    if (!CreateFolderLevels(userFolder)) {
        StartupError(Format(u"Error: 無効なディレクトリ名です。(%s)", userFolder.u16string()), MessageBoxIcon::Warning);
        return kExitFailed;
    }
    if (!lock.lock) {
        // No runtime folder, or one that cannot be written: the lock moves
        // into the user data folder, which the game writes anyway.
        DebugOutput(Format(u"main: the instance lock cannot be used (%s); using one in %s",
            Utf8ToUtf16(lock.problem), userFolder.u16string()));
        lock = platform.Folders().LockInstance(userFolder / kFallbackLockName);
        if (lock.heldElsewhere) {
            DebugOutput(Format(u"main: another instance of the game is running (for %s)", userFolder.u16string()));
            return kExitDone;
        }
        if (!lock.lock)
            DebugOutput(Format(u"main: playing without an instance lock (%s)", Utf8ToUtf16(lock.problem)));
    }

    // Settings, then every option on the command line extended by Options.
    const fs::path settingsFile = userFolder / "kestrel.ini";
    const std::u16string extra = LoadSettings(settingsFile, settings);
    CommandLineOptions options;
    const ParseResult parsed = ParseOptions(arguments, extra, options);
    if (parsed.status == ParseResult::Status::ResponseFileMissing)
        return ResponseFileMissing(parsed.problem);
    if (parsed.status == ParseResult::Status::UsageError) {
        // Only the Options setting can hold what the command line did not.
        std::fprintf(stderr, "kestrel: the Options setting of %s: %s\n", settingsFile.string().c_str(),
            Utf16ToUtf8(parsed.problem).c_str());
        return kExitUsage;
    }
    for (const std::u16string& warning : parsed.warnings)
        DebugOutput(u"kestrel: " + warning);
    if (options.windowed)
        settings.FullScreen = 0;

    // The menu (without the debug popup unless in debug mode) and the window.
    platform::MenuModel& menu = MainMenu();
    menu = BuildMainMenu();
    if (options.debugLevel == 0)
        menu.RemovePopup(kDebugPopupPosition);
    App().accelerators = MainAccelerators();
    App().menu = &menu;

    WinApp frame(platform.GetWindow());
    frame.SetGameCommands(hooks.commands);
    App().window = &frame;
    if (!platform.GetWindow().Create(kWindowTitle, kGameWidth, kGameHeight)) {
        StartupError(u"ウィンドウを作成できませんでした。");
        App() = AppState{};
        return kExitFailed;
    }
    // --scale is for this run; the setting keeps what the player chose.
    platform.GetWindow().SetScaleMode(options.scale.value_or(settings.Scale));
    frame.SetMenu(&menu);

    // The program folder becomes the current one: the data is found from it.
    // A --data folder given relative to where the player started stays so.
    if (options.dataFolder)
        options.dataFolder = fs::absolute(*options.dataFolder);
    // The folder the player started in is searched after the program's own.
    GamePlaces places;
    places.program = ProgramFolder(platform, options);
    {
        std::error_code error;
        places.start = fs::current_path(error);
        if (error)
            places.start.clear();
        fs::current_path(places.program, error);
    }

    const bool ok = BringUpAndPlay(platform, frame, options, userFolder, places);
    platform.GetWindow().SetMenu(nullptr);
    SaveSettings(settingsFile, settings, settings.FullScreen == 1);
    App() = AppState{};
    return ok ? kExitDone : kExitFailed;
}

} // namespace

namespace {

// A failure before or after the game that is not the engine's own.
int FailedOutsideTheGame(std::u16string_view text)
{
    App() = AppState{};
    MessageBoxRequest request;
    request.caption = u"Marblegate Exception Error";
    request.text = text;
    request.icon = MessageBoxIcon::Error;
    ShowMessageBox(request);
    return kExitFailed;
}

} // namespace

int RunProgram(platform::Platform& platform, const std::vector<std::u16string>& arguments, const ProgramHooks& hooks)
{
    platform::ScopedMessageBoxHost boxes(platform);
    try {
        return RunProgramUnguarded(platform, arguments, hooks);
    } catch (const ExceptionHandle& e) {
        // Before or after the game: the player is shown what ended it.
        App() = AppState{};
        if (e.IsQuit())
            return kExitDone;
        MessageBoxRequest request;
        request.caption = u"Marblegate Exception Error";
        request.text = Format(u"Type: %d\r\nSource: %s\r\nLine: %d\r\nPtr: %p\r\nMessage: %s", e.Type(), e.Source(),
            e.Line(), e.Ptr(), e.Message());
        request.icon = MessageBoxIcon::Error;
        ShowMessageBox(request);
        return kExitFailed;
    } catch (const std::exception& failure) {
        return FailedOutsideTheGame(Utf8ToUtf16(failure.what()));
    } catch (...) {
        return FailedOutsideTheGame(u"unknown exception");
    }
}

} // namespace kestrel
