/*
 * Turns the program's arguments into a CommandLine that says whether to start and, if not, what to
 * print and with which status to end; printing and exiting are left to the caller. qtArgumentWords
 * and argumentList prepare the words that parseCommandLine reads, so that "-platform=x" and
 * "-platform x" come to the same. One table of Qt's options serves both the splitting and the
 * parsing, so the two agree on which names take a value.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>
#include <string_view>

#include "Printable.h"

namespace app {

namespace {

// The options that QGuiApplication, QApplication and the xcb platform take from the command
// line themselves; accepted here so that they reach them.
struct QtOption {
    const char* name;
    // Decides whether the next word belongs to the option. With false for platform, "-platform
    // xcb" would leave xcb as a stray argument and end in a usage error.
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true},
    {"qwindowtitle", true},    {"title", true},
    {"qwindowicon", true},     {"icon", true},
    {"reverse", false},        {"session", true},
    {"testability", false},    {"style", true},
    {"stylesheet", true},      {"widgetcount", false},
    {"display", true},         {"name", true},
    {"visual", true},          {"nograb", false},
    {"dograb", false},         {"qmljsdebugger", true},
};

constexpr std::size_t kQuotedLimit = 400;

// "-platform=x" or "--platform=x" for a Qt option that takes a value: the option's word.
std::string_view qtOptionBeforeValue(std::string_view word) {
    // The first '=' splits the word, so "-title=a=b" has the value "a=b". An empty result tells
    // the caller to leave the word whole.
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos || word.size() < 2 || word[0] != '-') return {};
    std::string_view name = word.substr(0, equals);
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    const bool known =
        std::any_of(std::begin(kQtOptions), std::end(kQtOptions),
                    [&](const QtOption& qt) { return qt.takesValue && name == qt.name; });
    // The dashes stay in the result, so its length also tells where the value starts in `word`.
    return known ? word.substr(0, equals) : std::string_view{};
}

std::string hint(const ProgramIdentity& program) {
    return "Try '" + program.name.toStdString() + " --help' for more information.\n";
}

// Only `what` is escaped and cut; the line breaks and the hint are added afterwards and stay as
// they are.
CommandLine usageError(const ProgramIdentity& program, const QString& what) {
    CommandLine line;
    line.run = false;
    line.exitStatus = kUsageExitStatus;
    // The text quotes the user's arguments, which may hold anything.
    line.standardError = program.name.toStdString() + ": " +
                         text_escape::printable(what.toStdString(), kQuotedLimit) + "\n" +
                         hint(program);
    return line;
}

}  // namespace

std::string usageText(const ProgramIdentity& program) {
    return "Usage: " + program.name.toStdString() + " [option]\n" + program.caption.toStdString() +
           ": a terminal for one serial instrument behind an FTDI USB-serial adapter.\n"
           "Type a command and press Enter: it is sent with a carriage return, and what the\n"
           "instrument answers appears on the screen in red, your keys in blue. The status line\n"
           "shows the outcome of the last device operation. The line settings are fixed: 9600\n"
           "baud, 7 data bits, space parity, 2 stop bits, no flow control.\n"
           "\n"
           "Options:\n"
           "  -h, --help       show this help and exit\n"
           "      --version    show the program's name and version and exit\n" +
           platformUsageText(program);
}

CommandLine parseCommandLine(const QStringList& arguments, const ProgramIdentity& program) {
    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform, -display).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    // --version has no short form, in every program of the project.
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue) option.setValueName("value");
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // parse() reports a failure to its caller, where process() would print and exit by itself.
    // This test comes before --help is looked at, so "--help --bogus" is a usage error.
    if (!parser.parse(arguments)) return usageError(program, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(program,
                          "unexpected argument '" + parser.positionalArguments().first() + "'");

    CommandLine line;
    // With both options given, --help wins. exitStatus keeps its default of 0 in either case.
    if (parser.isSet(help)) {
        line.run = false;
        line.standardOutput = usageText(program);
    } else if (parser.isSet(version)) {
        line.run = false;
        line.standardOutput = (program.name + " " + program.version + "\n").toStdString();
    }
    // value() gives an empty string for an option that was not given, and the last value for one
    // given twice.
    line.platform = parser.value("platform");
    line.display = parser.value("display");
    return line;
}

std::vector<std::string> qtArgumentWords(int argc, const char* const* argv) {
    std::vector<std::string> words;
    words.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        const std::string_view word = argv[i];
        // Word 0 is the program's name and is never split.
        const std::string_view option = i == 0 ? std::string_view{} : qtOptionBeforeValue(word);
        if (option.empty()) {
            words.emplace_back(word);
        } else {
            words.emplace_back(option);
            // The 1 steps over the '='. "--display=:1" becomes "--display" and ":1"; "-title="
            // gives an empty second word, which is kept so that the option still has a value.
            words.emplace_back(word.substr(option.size() + 1));
        }
    }
    return words;
}

QStringList argumentList(const std::vector<std::string>& words) {
    QStringList list;
    for (const std::string& word : words) list.append(QString::fromLocal8Bit(word));
    return list;
}

}  // namespace app
