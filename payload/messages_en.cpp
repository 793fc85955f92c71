/*
 * Builds the default message list that a container carries, one entry per message id in a fixed
 * order. The application name is spliced into the few texts that mention it. Messages that take
 * arguments get their text from the format table instead of a second copy here, so the default the
 * builder writes is exactly the text that fitsFormat checks against. Every text is converted from
 * UTF-8 to the UTF-16 that the container stores.
 */
#include "messages_en.h"

#include "format_messages.h"
#include "ids.h"

namespace payload {

namespace {

// The messages filled in with arguments keep their English text beside their placeholder rule.
std::string formatText(int id) { return findMessageFormat(id)->englishText; }

}  // namespace

// `applicationName` is inserted as it is; it only reaches texts that are shown without arguments.
std::vector<Message> defaultMessages(const std::string& applicationName) {
    // The output keeps this order, and ids are not checked for duplicates here.
    const std::vector<std::pair<int, std::string>> texts = {
        {ids::kErrorCaptionMessageId, "Error"},
        {ids::kJvmNotStartedMessageId,
         "The JVM could not be started. The maximum heap size (-Xmx) might be too large or an antivirus or "
         "firewall tool could block the execution."},
        {ids::kFileNotFoundMessageId, formatText(ids::kFileNotFoundMessageId)},
        {ids::kVariableUndefinedMessageId, formatText(ids::kVariableUndefinedMessageId)},
        {ids::kInternalErrorMessageId, formatText(ids::kInternalErrorMessageId)},
        {ids::kMainClassNotFoundMessageId, "Couldn't load main class."},
        {ids::kMainMethodNotFoundMessageId, "Main method not found."},
        {ids::kNoTempDirMessageId, "You must be at least Poweruser to run this program."},
        {ids::kNoJvmFoundMessageId, formatText(ids::kNoJvmFoundMessageId)},
        {ids::kVariableJvmBrokenMessageId, formatText(ids::kVariableJvmBrokenMessageId)},
        {ids::kJvmDamagedMessageId, formatText(ids::kJvmDamagedMessageId)},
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
    // If `applicationName` is not valid UTF-8, utf16FromUtf8 throws FormatError and no list is
    // returned; ASCII maps one byte to one unit, so "Error" becomes five units.
    for (const auto& [id, text] : texts) messages.push_back({id, utf16FromUtf8(text)});
    return messages;
}

}  // namespace payload
