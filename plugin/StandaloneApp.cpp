// The Standalone application: the framework's plug-in window and settings file
// ("~/.config/Quenmar Bass.settings"), with three things a desktop user needs on top of it:
//  - without a display it says so and exits with status 1 instead of crashing while placing the
//    window;
//  - while no audio device is open, the title bar says so and opens the Audio/MIDI settings on a
//    click (and the same is said once on standard error);
//  - SIGTERM ends it the way closing the window does: the plug-in state, the window position and
//    the audio setup are written before it exits.
#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr const char* noDeviceText = "No audio device was found. Start JACK or connect a sound card, then choose it "
                                     "under Options > Audio/MIDI Settings.";

// The plug-in window with a notice in its title bar while the device manager has no device open.
class StandaloneWindow final : public juce::StandaloneFilterWindow, private juce::ChangeListener
{
public:
    StandaloneWindow (const juce::String& title, juce::PropertySet* settings)
        : juce::StandaloneFilterWindow (title,
                                        juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                            juce::ResizableWindow::backgroundColourId),
                                        settings, false)
    {
        deviceNotice.setButtonText ("No audio device was found. Start JACK or connect a sound card, then click here to choose it.");
        deviceNotice.setTooltip (noDeviceText);
        deviceNotice.setColour (juce::TextButton::buttonColourId, juce::Colours::lightgoldenrodyellow);
        deviceNotice.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        deviceNotice.onClick = [this] { pluginHolder->showAudioSettingsDialog(); };
        juce::Component::addChildComponent (deviceNotice);
        getDeviceManager().addChangeListener (this);
        showDeviceState();
        if (deviceNotice.isVisible())
            std::cerr << JucePlugin_Name << ": " << noDeviceText << std::endl;
    }

    ~StandaloneWindow() override { getDeviceManager().removeChangeListener (this); }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        // Between the Options button and the window buttons, which take a square each.
        const int h = getTitleBarHeight(), left = 76, right = getWidth() - 2 * h - 8;
        deviceNotice.setBounds (left, 3, juce::jmax (0, right - left), h - 6);
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { showDeviceState(); }

    void showDeviceState()
    {
        deviceNotice.setVisible (getDeviceManager().getCurrentAudioDevice() == nullptr);
        resized();
    }

    juce::TextButton deviceNotice;
};

// SIGTERM reaches the message thread through a pipe: the handler only writes one byte to it.
int terminationPipe[2] = { -1, -1 };

void onTerminate (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (terminationPipe[1], &byte, 1);
}

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Without a display the window has no screen to be placed on.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::cerr << JucePlugin_Name << ": no display was found (is DISPLAY set to a running X server?)"
                      << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }
        watchTermination();
        mainWindow = std::make_unique<StandaloneWindow> (getApplicationName(), appProperties.getUserSettings());
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        if (terminationPipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (terminationPipe[0]);
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    // The window's close button, the desktop's quit request and SIGTERM all end here.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    void watchTermination()
    {
        if (::pipe2 (terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        juce::LinuxEventLoop::registerFdCallback (terminationPipe[0], [this] (int fd) {
            char bytes[16];
            while (::read (fd, bytes, sizeof (bytes)) > 0)
            {
            }
            systemRequestedQuit();
        });
        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction (SIGTERM, &action, nullptr);
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApp(); }
