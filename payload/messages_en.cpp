#include "messages_en.h"

#include "format_messages.h"
#include "ids.h"

namespace payload {

namespace {

// Host of the public Java download site named at the end of message 1016.
constexpr const char* kJavaDownloadHost = "www.java.com";

// The messages filled in with arguments keep their English text beside their conversion rule.
std::string formatText(int id) { return findMessageFormat(id)->englishText; }

}  // namespace

std::vector<Message> defaultMessages(const std::string& applicationName) {
    const std::vector<std::pair<int, std::string>> texts = {
        {ids::kErrorCaptionMessageId, "Error"},
        {ids::kJvmNotStartedMessageId,
         "The JVM could not be started. The maximum heap size (-Xmx) might be too large or an antivirus or "
         "firewall tool could block the execution."},
        {ids::kFileNotFoundMessageId, "File or directory {0} not found or empty\n"},
        {ids::kVariableUndefinedMessageId, "The environment variable {0} has to be defined"},
        {ids::kInternalErrorMessageId, "An internal error occurred (error code: {0})"},
        {ids::kMainClassNotFoundMessageId, "Couldn't load main class."},
        {ids::kMainMethodNotFoundMessageId, "Main method not found."},
        {ids::kNoTempDirMessageId, "You must be at least Poweruser to run this program."},
        {ids::kNoJvmFoundMessageId,
         std::string("No JVM could be found on your system.\nPlease define VANTLE_JAVA_HOME\nto point to an "
                     "installed {0}-bit JDK or JRE or download a JRE from ") +
             kJavaDownloadHost + "."},
        {ids::kVariableJvmBrokenMessageId, "The {0} environment variable does not\npoint to a working 64-bit JDK or JRE."},
        {ids::kJvmDamagedMessageId,
         "The JVM found at {0} is damaged.\nPlease reinstall or define VANTLE_JAVA_HOME\nto point to an "
         "installed 64-bit JDK or JRE."},
        {ids::kDownloadingMessageId,
         applicationName + " is downloading the Java(TM) Runtime Environment. Please wait."},
        {ids::kNoWinInetMessageId, "Cannot initialize wininet.dll. Please install\nInternet Explorer 3.0 or higher."},
        {ids::kDownloadFailedMessageId,
         "Error downloading the Java(TM) Runtime Environment.\nPlease check your internet connection and "
         "start setup again."},
        {ids::kChooseJavaExeMessageId, "Please choose the file \"java.exe\" of the JRE"},
        {ids::kJrePromptDownloadMessageId, formatText(ids::kJrePromptDownloadMessageId)},
        {ids::kJrePromptLocateMessageId, formatText(ids::kJrePromptLocateMessageId)},
        {ids::kPreparingMessageId,
         applicationName +
             " is preparing the quilder Wizard which will guide you through the rest of the setup process."},
        {ids::kDownloadProgressMessageId, formatText(ids::kDownloadProgressMessageId)},
        {ids::kConnectingMessageId, "Initializing connection ..."},
        {ids::kDownloadButtonMessageId, "Download"},
        {ids::kLocateButtonMessageId, "Locate"},
        {ids::kCancelButtonMessageId, "Cancel"},
        {ids::kWizardTitleMessageId, "quilder Wizard"},
        {ids::kJavaWindowTimeoutMessageId,
         "The Java(TM) VM could not be started. Please restart\nthe installation.You may use the parameter "
         "\"/manual\"\nto download or manually select a different VM."},
        {ids::kCorruptedMessageId, "The installation file is corrupted. If it is a download please try it again."},
        {ids::kDiskFullMessageId, "Not Enough Disk Space"},
        {ids::kMinVersionLabelMessageId, "minimum version:"},
        {ids::kMaxVersionLabelMessageId, "maximum version:"},
    };
    std::vector<Message> messages;
    for (const auto& [id, text] : texts) messages.push_back({id, utf16FromUtf8(text)});
    return messages;
}

}  // namespace payload
