// What the builder writes and the launcher reads by number or name: configuration and message ids
// of the payload, the codes shown with the internal error message, the launcher's registry keys and
// the names of files in the work directory. One definition each, so that qdrpack, the launcher and
// the tests cannot drift apart. Portable C++. Dialog, control and icon ids stay in
// resources/resource.h, which windres reads.
#pragma once

namespace ids {

// Configuration ids. Flags are "1" or "0"; numbers are decimal text.
constexpr int kApplicationNameId = 101;             // the application's name
constexpr int kErrorLogEnabledId = 102;             // "1": main's standard error goes to the file of 103
constexpr int kErrorLogFileId = 103;                // that file; a full path is made unless it starts with "$"
constexpr int kOutputLogEnabledId = 104;            // "1": main's standard output goes to the file of 105
constexpr int kOutputLogFileId = 105;               // that file, as 103
constexpr int kAppendLogsId = 106;                  // the log files of 103 and 105 are appended to
constexpr int kLauncherTypeId = 107;                // 0 console, 1 windowed (needs javaw.exe), 5 windowed
constexpr int kSplashScreenId = 108;                // shows a splash image while the launcher works
constexpr int kClassPathEntriesId = 121;            // class path entries such as "A1name;S0dir;"
constexpr int kMainClassId = 122;                   // the application's main class
constexpr int kVmOptionsId = 123;                   // VM options, launcher variables expanded
constexpr int kArgumentsId = 124;                   // main's configured arguments, before the command line
constexpr int kCommandLineVmOptionsId = 125;        // "-J<option>" arguments become VM options, not main's
constexpr int kMinVersionId = 126;                  // lowest Java version accepted
constexpr int kMaxVersionId = 127;                  // highest Java version accepted
constexpr int kSearchId = 128;                      // the Java search sequence, such as "EJAVA_HOME;V;Y;S;"
constexpr int kAllowPreReleaseId = 130;             // Java versions before their release are accepted
constexpr int kRequireJdkId = 131;                  // only a development kit (lib\tools.jar) is accepted
constexpr int kWorkingDirId = 146;                  // the directory the launcher changes to at its start
constexpr int kDownloadUrlId = 150;                 // where a missing Java runtime is downloaded from
constexpr int kJreTarSizeId = 151;                  // bytes of the bundled runtime's tar, for the progress bar
constexpr int kJvmSubdirectoryId = 152;             // the folder of bin that holds jvm.dll, tried first
constexpr int kUnpack200Id = 153;                   // the bundled runtime's .pack files are expanded
constexpr int kDownloadWindowOnlyId = 155;          // no progress window; the download's window only
constexpr int kDownloadWithoutAskingId = 157;       // a missing runtime is downloaded without the prompt
constexpr int kGlobalNamespaceId = 158;             // the instance semaphores live in Global\ (else Local\)
constexpr int kNoJavaWindowTimeoutId = 159;         // no time limit for the application's first window
constexpr int kPreviousInstallationsValueId = 160;  // value of kInstallationsKey listing earlier installations
constexpr int kPreferInstalledId = 161;             // a runtime found on the machine wins over the bundled one
constexpr int kSplashHideOnFirstWindowId = 163;     // the runtime's splash closes with the first window
constexpr int kRegistryLocatedOnlyId = 165;         // "Y" takes only runtimes picked earlier from qdr_jres
constexpr int kVmOptionsFileId = 166;               // VM options are also read from setup.vmoptions beside it
constexpr int kLauncherKindId = 2001;               // one character naming the kind of launcher
constexpr int kIncludedFileCountId = 2002;          // the number of included files, written from the list
constexpr int kIncludedFileNamesId = 2003;          // their names in the work directory, ";"-separated
constexpr int kApplicationDirectoryId = 10003;      // the application's directory (.quilder\ inside)
constexpr int kNativeLibraryDirsId = 10004;         // directories put in front of PATH for the JVM
constexpr int kSingleInstanceId = 10005;            // a second start ends at once
constexpr int kActivateRunningInstanceId = 10007;   // ... and brings the first one's windows to the front
constexpr int kSplashLine1XId = 10109;              // the two text lines of the runtime's splash:
constexpr int kSplashLine1YId = 10110;              //   position, font size and width as numbers,
constexpr int kSplashLine1TextId = 10111;           //   text and colour as texts
constexpr int kSplashLine1SizeId = 10113;
constexpr int kSplashLine1ColourId = 10114;
constexpr int kSplashLine1WidthId = 10115;
constexpr int kSplashLine2XId = 10116;
constexpr int kSplashLine2YId = 10117;
constexpr int kSplashLine2TextId = 10118;
constexpr int kSplashLine2SizeId = 10120;
constexpr int kSplashLine2ColourId = 10121;
constexpr int kSplashLine2WidthId = 10122;
constexpr int kRuntimeSplashId = 10123;        // the splash is shown by the runtime's splashscreen.dll
constexpr int kVersionOptionCountId = 10200;   // number of version-specific VM option lines
constexpr int kVersionOptionPrefixId = 10201;  // line i: the Java version prefix at 10201 + 2 i,
constexpr int kVersionOptionLineId = 10202;    //         its VM options at 10202 + 2 i
// Our own, outside the launcher's table: the SHA-256 digest (64 hex digits) that a downloaded
// runtime archive must have; empty or absent means the archive is not checked.
constexpr int kDownloadSha256Id = 20150;
// Our own as well: a modular application. Module path entries as class path entries are written
// ("A1mods\\app.jar;S0mods;"), and the main module, "com.example.app" or
// "com.example.app/com.example.app.Main"; without a class there, 122 or the module's descriptor
// names it. Java 9 and later.
constexpr int kModulePathEntriesId = 20121;
constexpr int kMainModuleId = 20122;
// "1": the application starts in the directory the installer was started in, not in the work
// directory, and its class path and module path entries are made absolute. The builder writes it
// always: "1" for the console launcher type (107 absent or 0), "0" for the windowed ones.
constexpr int kKeepCallerDirectoryId = 20123;
// "1": the bundled runtime is unpacked once into the user's runtime cache
// (%LOCALAPPDATA%\quilder\runtimes) and used from there by later starts. 20125 is the digest of
// the tree it unpacks to (64 hex digits, see qdrpack's archives/runtime_digest.h), written by the
// builder with 20124: it names the cache entry and is checked against it on every start.
constexpr int kCacheRuntimeId = 20124;
constexpr int kCachedRuntimeDigestId = 20125;
// The bundled runtime's version as "java -version" gives it ("17.0.13"), from its release file,
// written by the builder with jre.tar.gz: the launcher takes it for the runtime it unpacks from its
// own payload instead of starting that runtime's java.exe to ask.
constexpr int kBundledRuntimeVersionId = 20126;

// Message ids. payload/format_messages.h lists those that the launcher fills in, and how.
constexpr int kErrorCaptionMessageId = 1000;       // caption of the error boxes
constexpr int kJvmNotStartedMessageId = 1005;      // the JVM could not be created
constexpr int kFileNotFoundMessageId = 1006;       // {0}: a mandatory class path entry
constexpr int kVariableUndefinedMessageId = 1008;  // {0}: a mandatory environment variable
constexpr int kInternalErrorMessageId = 1009;      // {0}: one of the codes below
constexpr int kMainClassNotFoundMessageId = 1010;
constexpr int kMainMethodNotFoundMessageId = 1011;
constexpr int kNoTempDirMessageId = 1015;          // no usable temporary directory
constexpr int kNoJvmFoundMessageId = 1016;         // {0}: "64"
constexpr int kVariableJvmBrokenMessageId = 1018;  // {0}: the variable that names the runtime
constexpr int kJvmDamagedMessageId = 1020;         // {0}: the runtime's directory
constexpr int kDownloadingMessageId = 20001;       // the download window's text
constexpr int kNoWinInetMessageId = 20002;
constexpr int kDownloadFailedMessageId = 20003;
constexpr int kChooseJavaExeMessageId = 20004;      // title of the file dialog
constexpr int kJrePromptDownloadMessageId = 20005;  // the prompt with a download address
constexpr int kJrePromptLocateMessageId = 20006;    // the prompt without one
constexpr int kPreparingMessageId = 20007;          // the progress window's text
constexpr int kDownloadProgressMessageId = 20008;   // the download's status line
constexpr int kConnectingMessageId = 20009;
constexpr int kDownloadButtonMessageId = 20010;
constexpr int kLocateButtonMessageId = 20011;
constexpr int kCancelButtonMessageId = 20012;
constexpr int kWizardTitleMessageId = 20013;        // caption of the launcher's windows
constexpr int kJavaWindowTimeoutMessageId = 20014;  // the application showed no window in time
constexpr int kCorruptedMessageId = 20016;          // the payload failed its check or cannot be read
constexpr int kDiskFullMessageId = 20018;
constexpr int kMinVersionLabelMessageId = 20019;  // "minimum version:" of the prompt
constexpr int kMaxVersionLabelMessageId = 20020;  // "maximum version:" of the prompt

// The codes of message 1009: where the launcher gave up.
constexpr const wchar_t* kWorkDirNotCreatedCode = L"7";        // no work directory with its access rules
constexpr const wchar_t* kIncludedFileNotCreatedCode = L"11";  // an included file could not be created
constexpr const wchar_t* kFirstRunClassMissingCode = L"14";    // the Java side has no FirstRun class
constexpr const wchar_t* kFirstRunMethodMissingCode = L"15";   // ... or no firstRun method
constexpr const wchar_t* kUnpack200NotStartedCode = L"20";     // unpack200.exe could not be started
constexpr const wchar_t* kCheckReadFailedCode = L"34";         // the payload could not be read for its check
constexpr const wchar_t* kExtractDirNotCreatedCode = L"70";    // the extraction directory beside the exe
constexpr const wchar_t* kUnextractedNotWrittenCode = L"71";   // unextracted.txt could not be written

// Registry keys of the launcher, under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
constexpr const char* kInstallMarkerKey = "SOFTWARE\\brenvask\\vantle\\";
constexpr const char* kJvmCacheKey = "SOFTWARE\\brenvask\\vantle\\jvms\\";               // probed runtimes
constexpr const char* kLocatedJvmsKey = "SOFTWARE\\brenvask\\vantle\\locatedjvms\\";     // runtimes a user picked
constexpr const char* kPidsKey = "SOFTWARE\\brenvask\\vantle\\pids\\";                   // single-instance owners
constexpr const char* kInstallationsKey = "SOFTWARE\\brenvask\\quilder\\installations";  // earlier installations
constexpr const wchar_t* kRebootCheckKey = L"SOFTWARE\\brenvask\\quilder\\";             // RebootCheckFile

// Names of files in the work directory.
constexpr const char* kBundledJreArchiveName = "jre.tar.gz";  // the bundled or downloaded runtime
constexpr const char* kBundledJreDirName = "jre";             // ... unpacked
constexpr const char* kRuntimeJarName = "qdrruntime.jar";     // the Java side
constexpr const char* kParamsFileName = "qdrparams.conf";     // a restarted run needs it and the jar

}  // namespace ids
