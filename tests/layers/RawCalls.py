#!/usr/bin/python3
"""The rules that files open only through the gate and that windows which answer later
or wait open only through the prompt scope, checked on the code as the compiler reads it.

Every source file of the tree is parsed by clang (libclang) with the flags its build
gives it (compile_commands.json: its macros, include folders, language level and the
options that define macros, such as optimisation and sanitizers; where the build compiles
with GCC, GCC's branches rather than clang's), after the preprocessor, so every branch
that build compiles is read, and every reference in it is resolved to the declaration it
names: a call, a type named or derived from, an alias, a template argument, a function
taken by its address. What the code spells does not matter: an alias, a reference of
another name, a call split over lines, a macro, a string holding comment marks or default
arguments all resolve to the same declaration. A rule names declarations (by their
qualified names, for overloads by their parameters), never spellings. A file several
targets compile with different flags is read once with each.

  RawCalls.py --build <build folder> --source <tree> --exceptions <file> [--jobs N]
  RawCalls.py --build <build folder> --fixture <tree>

The first form checks the tree against four rules: "gate" (a file opened, a command run
or a tree decoded outside the gate), "prompt" (a window that answers later or waits,
opened outside the prompt scope), "asks" (the hardware layer putting a question) and
"scope" (a prompt scope made without an asker or a target and never told what is shown,
which no load or switch closes). Every breach is printed as "<file>:<line>: <rule>:
<what>" and fails the check, unless the exceptions file excuses it ("<file> | <rule> |
<piece> | <reason>", the piece found in the statement that holds the reference); an
exception that excuses nothing fails too.
The second form checks the check: every file of the fixture marks each line that must be
named with a comment "// breach: <rule>" ("// breach if <MACRO>: <rule>" or "// breach
unless <MACRO>: <rule>" where only builds whose compiler starts the file with, or
without, that macro compile the line), and the check fails unless exactly those lines are
named. A fixture file is read with the flags of the program file it names in a comment
"// compiled as: <file>", else with the shared ones.

Files no build compiles (the fuzz targets, built by their own script, and headers no
compiled file includes) are parsed with the flags the others share. A file clang cannot
read whole is a breach as well: what it cannot read, it cannot check.
"""

import argparse
import json
import multiprocessing
import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert (0, "/usr/lib/python3/dist-packages")
import clang.cindex as ci  # noqa: E402

#===========================================================================================
# The rules. Each: a name, where it applies, and what it refuses: (pattern on the qualified
# name of the declaration referred to, pattern on its parameter types or None, what is
# said). A declaration's qualified name is its namespaces and classes, inline and anonymous
# namespaces left out: "juce::PopupMenu::show", "std::basic_ifstream", "open".

GATE = "gate"
PROMPT = "prompt"
ASKS = "asks"
SCOPE = "scope"
SAID = {GATE: "a file opened outside the gate",
        PROMPT: "a window that answers later opened outside the prompt scope",
        ASKS: "the hardware layer asks the user",
        SCOPE: "a prompt scope that holds nothing (no asker, no target, nothing shown)"}

HARDWARE = ("model/", "devices/", "gloves/", "osc/", "vantor/")

def gate_applies (path):
    return not path.startswith (("tests/", "fuzz/", "bench/")) \
           and path not in ("platform/gate/RegularFile.cpp", "platform/RegularFileReading.cpp")

def prompt_applies (path):
    return not path.startswith (("platform/", "tests/"))

def asks_applies (path):
    return path.startswith (HARDWARE)

FILE_PARAM = r"(^|[^A-Za-z_:])(juce::)?File( |&|$)"

# How a declaration is referred to: "make" where a class is constructed (a constructor
# called, a base class, the type given to new or to a standard construction helper such
# as std::make_unique, an alias of it), "use" for every other reference.
MAKE = {"make"}

RULES = [
    # What opens a file the gate has not checked.
    (GATE, gate_applies, [
        (r"^(std::)?(fopen|fopen64|freopen|freopen64|tmpfile)$", None, None, "the C library's file opening"),
        (r"^(open|open64|openat|openat64|openat2|creat|creat64|__open_2|__open64_2|__openat_2|name_to_handle_at|open_by_handle_at)$",
         None, None, "POSIX open"),
        (r"^(dlopen|dlmopen)$", None, None, "a library loaded"),
        (r"^syscall$", None, None, "a raw system call"),
        (r"^(popen|system|exec[lv]p?e?|execvpe|execveat|fexecve|posix_spawnp?)$", None, None, "a command run"),
        (r"^juce::Process::openDocument$", None, None, "a command run (the framework's document opener)"),
        (r"^juce::ChildProcessCoordinator(::|$)", None, None, "a command run (the framework's worker process)"),
        (r"^juce::URLInputSource(::|$)", None, None, "the framework's file reading"),
        (r"^std::(basic_ifstream|basic_fstream|basic_filebuf)(::|$)", None, None, "a standard file stream"),
        (r"^std::filesystem::(copy|copy_file)$", None, None, "a standard file copy"),
        (r"^juce::(FileInputStream|FileInputSource|MemoryMappedFile|XmlDocument|ApplicationProperties|DynamicLibrary|ChildProcess)(::|$)",
         None, None, "the framework's file reading"),
        (r"^juce::(parseXML|parseXMLIfTagMatches)$", None, None, "the framework's XML reading"),
        (r"^juce::File::(createInputStream|loadFileAsString|loadFileAsData|readLines|hasIdenticalContentTo|copyFileTo|copyDirectoryTo|startAsProcess)$",
         None, None, "the framework's file reading"),
        (r"^juce::URL::(createInputStream|readEntireTextStream|readEntireBinaryStream|readEntireXmlStream|downloadToFile|launchInDefaultBrowser)$",
         None, None, "the framework's URL reading"),
        (r"^juce::(ImageCache::getFromFile|Drawable::createFromImageFile|Drawable::createFromSVGFile|PropertiesFile::reload)$",
         None, None, "the framework's file reading"),
        # A properties file reads its file when it is made, a file logger when it trims
        # its file; one made elsewhere may be used.
        (r"^juce::(PropertiesFile|FileLogger|WebInputStream)$", None, MAKE, "the framework's file reading"),
        (r"^juce::LocalisedStrings::LocalisedStrings$", FILE_PARAM, None, "the framework's file reading"),
        (r"^juce::(ZipFile::ZipFile|ImageFileFormat::loadFrom|JSON::parse|AudioFormatManager::createReaderFor|AudioFormatManager::createMemoryMappedReader|Typeface::createSystemTypefaceFor)$",
         FILE_PARAM, None, "the framework's file reading"),
        (r"^juce::(ValueTree::fromXml|ValueTree::readFromStream|ValueTree::readFromData|ValueTree::readFromGZIPData|var::readFromStream)$",
         None, None, "a tree decoded outside the gate's bounds"),
    ]),

    # What opens a window that answers later or waits, or a modal loop.
    (PROMPT, prompt_applies, [
        (r"^juce::(FileChooser|FileChooserDialogBox|AlertWindow|NativeMessageBox|MessageBox)(::|$)", None, None,
         "the framework's waiting window"),
        # Call-out boxes and dialog windows the scope opened may be looked up, moved and
        # dismissed; making one, or launching one, is the scope's.
        (r"^juce::(CallOutBox|DialogWindow)$", None, MAKE, "the framework's waiting window made"),
        (r"^juce::(CallOutBox::launchAsynchronously|DialogWindow::showDialog|DialogWindow::showModalDialog|DialogWindow::LaunchOptions::launchAsync|DialogWindow::LaunchOptions::create|DialogWindow::LaunchOptions::runModal)$",
         None, None, "the framework's waiting window launched"),
        (r"^juce::PopupMenu::(show|showAt|showMenu|showMenuAsync|Options)(::|$)", None, None, "a pop-up menu shown"),
        (r"^juce::Component::(enterModalState|runModalLoop)$", None, None, "a modal state entered"),
        (r"^juce::ModalComponentManager::(runEventLoopForCurrentComponent)$", None, None, "a modal loop"),
        (r"^juce::(LookAndFeel_V[0-9]+|LookAndFeel)::(createAlertWindow|showMenuAsync)$", None, None,
         "the framework's waiting window"),
        (r"^vorlet::FileChooserWindow(::|$)", None, None, "the platform's chooser window"),
        # A file field's button opens a chooser, a job with its own window a progress box.
        (r"^juce::FilenameComponent$", None, MAKE, "the framework's file field (its button opens a chooser)"),
        (r"^juce::ThreadWithProgressWindow(::|$)", None, None, "the framework's job with its own progress window"),
        # The prompts' messages act on nothing; everything else they put to the user is
        # asked through a scope (vorlet::PromptScope).
        (r"^vorlet::UserPrompts::(?!(get|showMessageAsync|showMessageWithCopyableTextAsync|answerShownMessagesFirst|withExtensionOf|chooserStartLocation|copyableFieldName|SaveAnswer|ChoiceQuestion|ChoiceAnswer|setForTesting|~UserPrompts)(::|$))",
         None, None, "a prompt without its scope"),
    ]),

    # Only the interface asks: the hardware layer offers what the user may answer to.
    (ASKS, asks_applies, [
        (r"^vorlet::PromptScope::(?!(PromptScope|whileShown|whileHolding|getTarget|holds|recheckOpenPrompts|ShownTree|operator=|~PromptScope)$)",
         None, None, "a question put through the scope"),
        (r"^vorlet::UserPrompts::(?!(get|showMessageAsync|showMessageWithCopyableTextAsync|answerShownMessagesFirst|copyableFieldName|~UserPrompts)(::|$))",
         None, None, "a question put to the user"),
    ]),
]

# A nested message loop is the scope's in the program; a benchmark runs its own
# process's loop to measure, and opens no window.
def dispatch_loop_applies (path):
    return prompt_applies (path) and not path.startswith ("bench/")

RULES.append ((PROMPT, dispatch_loop_applies, [
    (r"^juce::MessageManager::(runDispatchLoop|runDispatchLoopUntil)$", None, None, "a modal loop")]))

# Names a call in an uninstantiated template may resolve to later: such a call is named
# when its name is one of these (whatever it will call, the reader cannot tell).
DEPENDENT_NAMES = {
    GATE: {"fopen", "freopen", "open", "open64", "openat", "creat", "dlopen", "popen", "system", "execl", "execlp",
           "execle", "execv", "execve", "execvp", "execvpe", "execveat", "fexecve", "openDocument", "createInputStream",
           "loadFileAsString", "loadFileAsData", "readLines", "readEntireTextStream", "readEntireBinaryStream",
           "readEntireXmlStream", "copyFileTo", "hasIdenticalContentTo", "createReaderFor", "fromXml",
           "readFromStream", "readFromData"},
    PROMPT: {"show", "showAt", "showMenu", "showMenuAsync", "enterModalState", "runModalLoop", "launchAsync",
             "launchAsynchronously", "runModal", "showDialog", "showModalDialog", "browseForFileToOpen",
             "browseForFileToSave", "browseForDirectory", "launchAsync", "showMessageBox", "showMessageBoxAsync",
             "showOkCancelBox", "showYesNoCancelBox", "showAsync", "runDispatchLoopUntil", "create", "launchThread",
             "runThread"},
    ASKS: set(),
}

#===========================================================================================
# Compile flags: each compiled file is read with the flags its build gives it, so every
# branch the build compiles (a module a target lacks, an optimised or a debug build, a
# compiler's own branch) is read, and none it leaves out.

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".c++", ".c")
HEADER_SUFFIXES = (".h", ".hpp", ".hh", ".hxx", ".h++", ".inl", ".ipp", ".tcc")

# The options besides macros and include folders that change what the preprocessor
# reads: the language level, optimisation (__OPTIMIZE__), position-independent code
# (__PIC__, __PIE__), exceptions, run-time types, sanitizers, character signedness, the
# instruction sets. Everything else (warnings, debug information, output) is left out.
LANGUAGE_OPTION = re.compile (r"^(-std=.*|-O.*|-f(no-)?(PIC|pic|PIE|pie|exceptions|rtti|fast-math|signed-char|unsigned-char|short-wchar|char8_t)"
                              r"|-fsanitize=.*|-march=.*|-m(no-)?(sse|avx|fma|popcnt|bmi|f16c)[0-9a-z.]*|-pthread)$")

# Options whose argument comes as the next word.
TAKES_ARGUMENT = {"-o", "-MF", "-MT", "-MQ", "-x", "-Xclang", "-Xlinker", "-arch", "-target", "--target"}
INCLUDING = ("-I", "-isystem", "-iquote", "-idirafter", "-include")

class Flags:
    """What the build tells the compiler for one file, in three parts: the language
    options (which a precompiled header must share), the macros (-D and -U, in order) and
    the include folders and forced includes (in order)."""

    def __init__ (self, language, macros, includes, compiler = "c++", native = None):
        self.language = list (language)
        self.macros = list (macros)
        self.includes = list (includes)
        self.compiler = compiler                                    # the build's
        self.native = list (native if native is not None else language)   # before compiler_branches

    def defined_by_build (self):
        """The names of the macros the build's compiler starts the file with: its own and
        the command line's."""
        names = set (predefined_macros (self.compiler, self.native))
        for m in self.macros:
            name = m[2:].partition ("=")[0]
            if m.startswith ("-D"):
                names.add (name)
            else:
                names.discard (name)
        return names

    def all (self):
        return self.language + self.macros + self.includes

def language_options (language):
    """The language options without the language named (-x)."""
    out = []
    skip = False
    for a in language:
        if skip:
            skip = False
        elif a == "-x":
            skip = True
        else:
            out.append (a)
    return out

# The macros a compiler predefines, by compiler and language options (asked once each).
_predefined = {}

def predefined_macros (compiler, language):
    key = (compiler, tuple (language))
    if key not in _predefined:
        macros = {}
        try:
            out = subprocess.run ([compiler] + language_options (language) + ["-dM", "-E", "-x", "c++", "/dev/null"],
                                  capture_output = True, text = True, timeout = 60).stdout
        except (OSError, subprocess.SubprocessError):
            out = ""
        for line in out.splitlines():
            parts = line.split (" ", 2)
            if len (parts) >= 2 and parts[0] == "#define":
                macros[parts[1]] = parts[2] if len (parts) > 2 else ""
        _predefined[key] = macros
    return _predefined[key]

# Clang's own macros, taken away where the build compiles with GCC.
CLANG_MACROS = ["__clang__", "__clang_major__", "__clang_minor__", "__clang_patchlevel__", "__clang_version__", "__llvm__"]

def compiler_branches (compiler, language):
    """For a file the build compiles with GCC, the macros that make clang read GCC's
    branches: clang's own taken away, GCC's sanitizer macros given. GCC's version is given
    as at most 10: the C library's branches for GCC 11 and later use attributes this clang
    does not know (a branch for a later GCC is read as GCC 10's)."""
    gcc = predefined_macros (compiler, language)
    if "__GNUC__" not in gcc or "__clang__" in gcc:
        return []
    major = min (int (gcc["__GNUC__"]), 10) if gcc["__GNUC__"].isdigit() else 10
    out = ["-U" + m for m in CLANG_MACROS] + ["-D__GNUC__=%d" % major, "-D__GNUG__=%d" % major]
    out += ["-D%s=%s" % (m, gcc[m]) for m in ("__SANITIZE_ADDRESS__", "__SANITIZE_THREAD__") if m in gcc]
    return out

def compile_flags (entry):
    """The flags of one compile command (compile_commands.json)."""
    args = list (entry["arguments"]) if "arguments" in entry else shlex.split (entry["command"])
    compiler = args[0] if args else "c++"
    language, macros, includes = [], [], []
    i = 1
    while i < len (args):
        arg = args[i]
        following = args[i + 1] if i + 1 < len (args) else None
        if arg in ("-D", "-U") and following is not None:
            macros.append (arg + following)
            i += 2
            continue
        if arg in INCLUDING and following is not None:
            includes += [arg, following]
            i += 2
            continue
        if arg in TAKES_ARGUMENT:
            i += 2
            continue
        if arg.startswith (("-D", "-U")):
            macros.append (arg)
        elif arg.startswith ("-isystem"):
            includes += ["-isystem", arg[len ("-isystem"):]]
        elif arg.startswith ("-I"):
            includes.append (arg)
        elif LANGUAGE_OPTION.match (arg):
            language.append (arg)
        i += 1
    is_c = entry["file"].endswith (".c") and not compiler.endswith ("++")
    if not any (a.startswith ("-std=") for a in language):
        language.insert (0, "-std=c11" if is_c else "-std=c++17")
    native = ["-x", "c" if is_c else "c++"] + language
    return Flags (native + compiler_branches (compiler, native), macros, includes, compiler, native)

def shared_flags (all_flags):
    """The flags a file that no build compiles is read with: the language options most
    files have, and the union of the macros and include folders of the given files, each
    macro once."""
    counts = {}
    for f in all_flags:
        key = (tuple (f.language), f.compiler, tuple (f.native))
        counts[key] = counts.get (key, 0) + 1
    language, compiler, native = max (counts, key = counts.get) if counts else (("-x", "c++", "-std=c++17"), "c++", None)
    defines = {}
    includes = []
    for f in all_flags:
        for arg in f.macros:
            if arg.startswith ("-D"):
                name, _, value = arg[2:].partition ("=")
                if name not in defines or defines[name] == "":
                    defines[name] = value
        pairs = []
        j = 0
        while j < len (f.includes):
            if f.includes[j] in INCLUDING and j + 1 < len (f.includes):
                pairs.append ((f.includes[j], f.includes[j + 1]))
                j += 2
            else:
                pairs.append ((f.includes[j],))
                j += 1
        for p in pairs:
            if p[0] != "-include" and p not in includes:
                includes.append (p)
    macros = ["-D%s=%s" % (k, v) if v != "" else "-D" + k for k, v in sorted (defines.items())]
    return Flags (language, macros, [a for p in includes for a in p], compiler, native)

# The framework's module headers, read once into a precompiled header: parsing them is
# most of the time each file takes.
FRAMEWORK_HEADERS = ["juce_core/juce_core.h", "juce_events/juce_events.h", "juce_data_structures/juce_data_structures.h",
                     "juce_graphics/juce_graphics.h", "juce_gui_basics/juce_gui_basics.h", "juce_gui_extra/juce_gui_extra.h",
                     "juce_cryptography/juce_cryptography.h", "juce_osc/juce_osc.h", "juce_audio_basics/juce_audio_basics.h",
                     "juce_audio_devices/juce_audio_devices.h", "juce_audio_formats/juce_audio_formats.h",
                     "memory", "vector", "functional", "atomic", "mutex", "algorithm", "string", "cmath", "cstring",
                     "cstdint", "chrono", "array", "cstdio", "thread", "optional", "map", "limits", "cstddef", "cstdlib",
                     "condition_variable", "unordered_map", "utility", "cerrno", "string_view", "set", "iostream", "deque",
                     "system_error", "ctime", "climits", "unistd.h", "poll.h", "sys/socket.h", "fcntl.h", "arpa/inet.h",
                     "sys/stat.h", "netinet/in.h"]

def make_pch (job):
    """The precompiled framework headers for the flags, or None where they cannot be
    made with them (a C file's, or flags without the framework)."""
    flags, folder, name = job
    if "c++" not in flags.language:
        return None
    header = os.path.join (folder, name + ".h")
    pch = os.path.join (folder, name + ".pch")
    with open (header, "w") as f:
        for h in FRAMEWORK_HEADERS:
            f.write ("#include <%s>\n" % h)
    language = language_options (flags.language)
    # Templates the headers use are instantiated once, here, not again for every file.
    made = subprocess.run (["clang++", "-x", "c++-header"] + language + flags.macros + flags.includes
                           + ["-Wno-everything", "-fpch-instantiate-templates", header, "-o", pch],
                           capture_output = True)
    return pch if made.returncode == 0 else None

#===========================================================================================
# Reading a file as the compiler does.

def qualified_name (decl):
    parts = []
    c = decl
    while c is not None and c.kind != ci.CursorKind.TRANSLATION_UNIT:
        kind = c.kind
        name = c.spelling
        if kind == ci.CursorKind.NAMESPACE:
            if name and not is_inline_namespace (c):
                parts.append (name)
        elif kind in (ci.CursorKind.LINKAGE_SPEC, ci.CursorKind.UNEXPOSED_DECL):
            pass
        elif name:
            parts.append (name)
        c = c.semantic_parent
    return "::".join (reversed (parts))

def is_inline_namespace (ns):
    name = ns.spelling
    return name.startswith ("__") or name == ""

def underlying_declaration (decl):
    """A typedef or alias to the class it names, a specialisation to its template."""
    seen = 0
    while decl is not None and decl.kind in (ci.CursorKind.TYPEDEF_DECL, ci.CursorKind.TYPE_ALIAS_DECL) and seen < 16:
        target = decl.underlying_typedef_type.get_canonical().get_declaration()
        if target is None or target.kind == ci.CursorKind.NO_DECL_FOUND:
            return decl
        decl = target
        seen += 1
    if decl is not None and decl.kind == ci.CursorKind.TYPE_ALIAS_TEMPLATE_DECL:
        for child in decl.get_children():
            if child.kind == ci.CursorKind.TYPE_ALIAS_DECL:
                return underlying_declaration (child)
    return decl

def parameter_types (decl):
    try:
        return [a.type.spelling for a in decl.get_arguments()]
    except Exception:
        return []

REFERRING = {ci.CursorKind.CALL_EXPR, ci.CursorKind.DECL_REF_EXPR, ci.CursorKind.MEMBER_REF_EXPR,
             ci.CursorKind.TYPE_REF, ci.CursorKind.TEMPLATE_REF, ci.CursorKind.OVERLOADED_DECL_REF,
             ci.CursorKind.MEMBER_REF, ci.CursorKind.CXX_BASE_SPECIFIER}

def referred (cursor):
    """The declarations a cursor names: one, several for an unresolved overload set, or none."""
    kind = cursor.kind
    if kind == ci.CursorKind.OVERLOADED_DECL_REF:
        count = ci.conf.lib.clang_getNumOverloadedDecls (cursor)
        return [ci.conf.lib.clang_getOverloadedDecl (cursor, i) for i in range (count)]
    if kind == ci.CursorKind.CXX_BASE_SPECIFIER:
        decl = cursor.type.get_canonical().get_declaration()
        return [decl] if decl is not None and decl.kind != ci.CursorKind.NO_DECL_FOUND else []
    ref = cursor.referenced
    return [ref] if ref is not None else []

def dependent_name (cursor):
    """The name a reference in an uninstantiated template spells: the member after the
    last "." or "->", or the name itself."""
    if cursor.spelling:
        return cursor.spelling
    names = [t.spelling for t in cursor.get_tokens() if t.kind == ci.TokenKind.IDENTIFIER]
    return names[-1] if names else ""

IGNORED_KINDS = {ci.CursorKind.ENUM_CONSTANT_DECL, ci.CursorKind.ENUM_DECL, ci.CursorKind.NAMESPACE}

def classify (decl, role_of_reference, rules_for_file):
    """The (rule, what) a declaration referred to in this role breaks, or None."""
    decl = underlying_declaration (decl)
    if decl is None or decl.kind in IGNORED_KINDS:
        return None
    if decl.kind == ci.CursorKind.CONSTRUCTOR:
        params = parameter_types (decl)
        constructor = qualified_name (decl)
        decl = decl.semantic_parent
        role_of_reference = lambda: "make"
    else:
        params = None
        constructor = None
    template = ci.conf.lib.clang_getSpecializedCursorTemplate (decl)
    if template is not None and template.kind != ci.CursorKind.NO_DECL_FOUND and not template.kind.is_invalid() and template != decl:
        decl = template
    name = qualified_name (decl)
    if not name:
        return None
    for rule, entries in rules_for_file:
        for pattern, param_pattern, roles, what in entries:
            candidates = [name] if constructor is None else [constructor, name]
            if not any (re.search (pattern, n) for n in candidates):
                continue
            if roles is not None and role_of_reference() not in roles:
                continue
            if param_pattern is not None:
                if params is None:
                    params = parameter_types (decl)
                if not any (re.search (param_pattern, p) for p in params):
                    continue
            return rule, "%s (%s)" % (what, constructor or name)
    return None

MAKERS = {"make_unique", "make_shared", "allocate_shared", "construct_at", "make_unique_for_overwrite",
          "make_shared_for_overwrite"}

def role_of (cursor, parent):
    """"make" where the cursor names a class being constructed, "use" otherwise."""
    kind = cursor.kind
    if kind == ci.CursorKind.CXX_BASE_SPECIFIER:
        return "make"
    if kind == ci.CursorKind.TYPE_REF and parent is not None:
        if parent.kind in (ci.CursorKind.TYPE_ALIAS_DECL, ci.CursorKind.TYPEDEF_DECL, ci.CursorKind.CXX_NEW_EXPR,
                           ci.CursorKind.CXX_BASE_SPECIFIER):
            return "make"
        if parent.kind in (ci.CursorKind.DECL_REF_EXPR, ci.CursorKind.OVERLOADED_DECL_REF, ci.CursorKind.UNEXPOSED_EXPR,
                           ci.CursorKind.CALL_EXPR) and dependent_name (parent) in MAKERS:
            return "make"
        if parent.kind == ci.CursorKind.VAR_DECL and parent.type.get_canonical().kind == ci.TypeKind.RECORD:
            # A variable of the class itself (not a pointer or reference to one, nor a
            # template of it) constructs it.
            made = underlying_declaration (parent.type.get_canonical().get_declaration())
            named = underlying_declaration (cursor.referenced)
            if made is not None and named is not None and qualified_name (made) == qualified_name (named):
                return "make"
    return "use"

def is_qualifier (cursor, parent):
    """True where the reference names the class only to reach into it ("X::Y")."""
    end = cursor.extent.end
    for token in parent.get_tokens():
        start = token.extent.start
        if (start.line, start.column) >= (end.line, end.column):
            return token.spelling == "::"
    return False

class FileLines:
    def __init__ (self):
        self.cache = {}

    def __call__ (self, path):
        if path not in self.cache:
            try:
                with open (path, encoding = "utf-8", errors = "replace") as f:
                    self.cache[path] = f.read().split ("\n")
            except OSError:
                self.cache[path] = None
        return self.cache[path]

def parse (path, flags, pch):
    index = ci.Index.create()
    args = list (flags) + ["-Wno-everything", "-ferror-limit=0"]
    if pch:
        args += ["-include-pch", pch]
    tu = index.parse (path, args = args)
    errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    return tu, errors

#===========================================================================================
# Scopes that hold nothing: a vorlet::PromptScope made without an asker and without a
# target, and never told what it is shown with (whileShown), is closed by no load and no
# switch: its answer lands on whatever is shown by then.

def scope_applies (path):
    return prompt_applies (path)

NOTHING = {"", "nullptr", "0", "NULL", "{}", "juce::ValueTree()", "ValueTree()", "juce::ValueTree{}", "ValueTree{}"}

def holds_nothing (argument):
    """True for an argument left to its default (nothing written: it has no place in the
    file) or written as a null pointer or an empty tree."""
    if argument.location.file is None:
        return True
    return "".join (t.spelling for t in argument.get_tokens()) in NOTHING

def empty_scope_made (cursor):
    """True where the cursor makes a prompt scope with neither asker nor target."""
    if cursor.kind != ci.CursorKind.CALL_EXPR:
        return False
    ctor = cursor.referenced
    if ctor is None or ctor.kind != ci.CursorKind.CONSTRUCTOR or qualified_name (ctor) != "vorlet::PromptScope::PromptScope":
        return False
    if len (list (ctor.get_arguments())) != 2:
        return False    # a copy or move of a scope made elsewhere
    return all (holds_nothing (a) for a in cursor.get_arguments())

PASSING = {ci.CursorKind.UNEXPOSED_EXPR, ci.CursorKind.CXX_FUNCTIONAL_CAST_EXPR, ci.CursorKind.PAREN_EXPR,
           ci.CursorKind.INIT_LIST_EXPR}

def place_key (cursor):
    return (cursor.location.file.name if cursor.location.file else "", cursor.location.offset)

def check_file (job):
    """Parses one file and returns its breaches (path, line, rule, what, call text), what
    clang could not read, and the tree's files it includes."""
    root, path, flags, pch = job
    try:
        tu, errors = parse (path, flags, pch)
        if errors and pch:
            # A file that sets the framework's options before including it (its X11
            # headers, say) is read without the precompiled headers.
            tu, errors = parse (path, flags, None)
    except ci.TranslationUnitLoadError as error:
        return [], [(os.path.relpath (path, root), 0, "unreadable", "clang could not read it: %s" % error, "")], []

    prefix = root.rstrip ("/") + "/"
    problems = []
    for d in errors:
        where = d.location.file.name if d.location.file else path
        problems.append ((os.path.relpath (where, root), d.location.line, "unreadable",
                          "clang could not read it: %s" % d.spelling, ""))
    included = [i.include.name[len (prefix):] for i in tu.get_includes()
                if i.include is not None and i.include.name.startswith (prefix)]

    found = []
    lines_of = FileLines()
    rule_cache = {}

    def rules_for (rel):
        if rel not in rule_cache:
            rule_cache[rel] = [(rule, entries) for rule, applies, entries in RULES if applies (rel)]
        return rule_cache[rel]

    def statement_text (reference, statement):
        """The lines of the statement that holds the reference (of the reference alone
        where the statement is long or there is none): what an exception's piece is
        looked for in."""
        lines = lines_of (reference.location.file.name)
        if lines is None:
            return ""
        first = last = reference.location.line
        if statement is not None and statement.extent.start.file is not None \
           and statement.extent.start.file.name == reference.location.file.name:
            start, end = statement.extent.start.line, statement.extent.end.line
            if start <= first <= end and end - start < 12:
                first, last = start, end
        return "\n".join (lines[first - 1:last])

    # Scopes made empty: [(rel, line, the variable's place or None, statement)], and the
    # places of the variables told what they are shown with.
    empty_scopes = []
    watched = set()

    def scope_reference (child, rel, ancestors, statement):
        if child.kind == ci.CursorKind.MEMBER_REF_EXPR and child.spelling == "whileShown":
            for c in child.walk_preorder():
                if c.kind == ci.CursorKind.DECL_REF_EXPR and c.referenced is not None:
                    watched.add (place_key (c.referenced))
                    break
            return
        if not empty_scope_made (child):
            return
        for holder in reversed (ancestors):
            if holder.kind in PASSING:
                continue
            if holder.kind == ci.CursorKind.MEMBER_REF_EXPR and holder.spelling == "whileShown":
                return
            variable = place_key (holder) if holder.kind == ci.CursorKind.VAR_DECL else None
            empty_scopes.append ((rel, child.location.line, variable, statement_text (child, statement)))
            return

    ancestors = []

    def visit (cursor, rel_of_parent, statement = None):
        ancestors.append (cursor)
        for child in cursor.get_children():
            location = child.location
            f = location.file
            if f is None:
                rel = rel_of_parent
            else:
                name = f.name
                if not name.startswith (prefix):
                    continue
                rel = name[len (prefix):]
                if rel.startswith ("build"):
                    continue
            if rel is not None and child.kind in REFERRING:
                rules = rules_for (rel)
                if rules:
                    decls = referred (child)
                    def role (child = child, parent = cursor):
                        return role_of (child, parent)
                    hit = None
                    for decl in decls:
                        hit = classify (decl, role, rules)
                        if hit:
                            break
                    if hit and child.kind == ci.CursorKind.TYPE_REF and is_qualifier (child, cursor):
                        # "X::member" is judged by the member it reaches.
                        hit = None
                    if hit is None and not decls and child.kind in (ci.CursorKind.MEMBER_REF_EXPR, ci.CursorKind.DECL_REF_EXPR,
                                                                     ci.CursorKind.OVERLOADED_DECL_REF):
                        name = dependent_name (child)
                        for rule, _ in rules:
                            if name in DEPENDENT_NAMES[rule]:
                                hit = (rule, "a call the template may resolve to one (%s)" % name)
                                break
                    if hit:
                        found.append ((rel, location.line, hit[0], hit[1], statement_text (child, statement)))
                if child.kind in (ci.CursorKind.CALL_EXPR, ci.CursorKind.MEMBER_REF_EXPR) and scope_applies (rel):
                    scope_reference (child, rel, ancestors, child if cursor.kind == ci.CursorKind.COMPOUND_STMT else statement)
            visit (child, rel, child if cursor.kind == ci.CursorKind.COMPOUND_STMT else statement)
        ancestors.pop()

    visit (tu.cursor, None)
    for rel, line, variable, text in empty_scopes:
        if variable is None or variable not in watched:
            found.append ((rel, line, SCOPE, "vorlet::PromptScope made without asker or target, never told what is shown", text))
    return found, problems, included

#===========================================================================================

def source_files (root):
    """Every C and C++ file of the tree outside build folders, hidden folders and tests/."""
    out = []
    for folder, dirs, files in os.walk (root):
        rel_folder = os.path.relpath (folder, root)
        dirs[:] = sorted (d for d in dirs if not d.startswith (".") and not (rel_folder == "." and (d.startswith ("build") or d == "tests")))
        for f in sorted (files):
            if f.endswith (SOURCE_SUFFIXES + HEADER_SUFFIXES + (".mm",)):
                out.append (os.path.normpath (os.path.join (rel_folder, f)))
    return out

def program_root (build):
    """The source tree the build folder was configured from."""
    try:
        with open (os.path.join (build, "CMakeCache.txt"), encoding = "utf-8", errors = "replace") as f:
            for line in f:
                if line.startswith ("CMAKE_HOME_DIRECTORY:"):
                    return os.path.realpath (line.split ("=", 1)[1].strip())
    except OSError:
        pass
    return os.path.realpath (os.path.dirname (os.path.abspath (build)))

def compiled_files (build, root):
    """Each file the build compiles, by its place under `root` (tests and generated files
    aside), with the flags of each of its compile commands (one per target that compiles
    it, when they differ)."""
    with open (os.path.join (build, "compile_commands.json")) as f:
        entries = json.load (f)
    out = {}
    for e in entries:
        file = e["file"] if os.path.isabs (e["file"]) else os.path.join (e.get ("directory", ""), e["file"])
        rel = os.path.relpath (os.path.realpath (file), root)
        if rel.startswith (("..", "build", "tests/")):
            continue
        flags = compile_flags (e)
        known = out.setdefault (rel, [])
        if not any (k.all() == flags.all() for k in known):
            known.append (flags)
    return out

COMPILED_AS = re.compile (r"//\s*compiled as:\s*(\S+)")

def compiled_as (path):
    """The program file a fixture file is read as (its flags), named in a comment
    "// compiled as: <file>"; None when it names none."""
    with open (path, encoding = "utf-8", errors = "replace") as f:
        for line in f:
            m = COMPILED_AS.search (line)
            if m:
                return os.path.normpath (m.group (1))
    return None

def with_include (flags, folder):
    return Flags (flags.language, flags.macros, flags.includes + ["-I" + folder], flags.compiler, flags.native)

def jobs_for (root, build, fixture):
    """The files to read, each with the flags to read it with: [(rel, Flags)], and the
    headers that are read on their own when no file read includes them, with the flags
    for those (the shared ones)."""
    program = program_root (build)
    compiled = compiled_files (build, program)
    shared = shared_flags ([f for flags in compiled.values() for f in flags])
    files = source_files (root)
    jobs = []
    if fixture:
        # A fixture file is read as the program file it names is compiled, or with the
        # shared flags; its own folder comes last in the include path.
        shared = with_include (shared, root)
        for rel in files:
            if not rel.endswith (SOURCE_SUFFIXES):
                continue
            as_file = compiled_as (os.path.join (root, rel))
            if as_file is not None and as_file not in compiled:
                sys.exit ("%s names no file the build compiles: %s" % (rel, as_file))
            for flags in (compiled[as_file] if as_file is not None else [shared]):
                jobs.append ((rel, with_include (flags, root) if as_file is not None else flags))
    else:
        ours = compiled if os.path.realpath (root) == program else compiled_files (build, root)
        for rel in files:
            if rel in ours:
                jobs += [(rel, flags) for flags in ours[rel]]
            elif rel.endswith (SOURCE_SUFFIXES):
                jobs.append ((rel, shared))
    headers = [rel for rel in files if rel.endswith (HEADER_SUFFIXES)]
    return jobs, headers, shared

# Macros of the program's own (its build's values, a library's export mark): the
# framework's headers do not read them, so files that differ only in these share one
# precompiled header.
PROGRAM_MACRO = re.compile (r"^-[DU](VORLET_|Vorlet_|[A-Za-z0-9_]*_EXPORTS\b)")

def header_key (flags):
    """Files of the same key are read with the same precompiled framework headers."""
    return (tuple (flags.language), tuple (m for m in flags.macros if not PROGRAM_MACRO.match (m)))

def run (root, build, jobs_count, fixture):
    root = os.path.realpath (root)
    jobs, headers, shared = jobs_for (root, build, fixture)
    work = tempfile.mkdtemp (prefix = "raw-calls-", dir = build)
    breaches = {}
    problems = []
    included = set()

    def collect (results):
        nonlocal problems
        for found, troubles, names in results:
            problems += troubles
            included.update (os.path.normpath (n) for n in names)
            for rel, line, rule, what, text in found:
                breaches.setdefault ((rel, line, rule), (what, text))

    try:
        # One precompiled header for each set of language options and framework macros,
        # made with the include folders of all the files that share it.
        groups = {}
        for _, flags in jobs + [(None, shared)]:
            groups.setdefault (header_key (flags), []).append (flags)
        keys = list (groups)
        with multiprocessing.Pool (jobs_count) as pool:
            made = pool.map (make_pch, [(Flags (key[0], key[1], shared_flags (groups[key]).includes), work, "framework%d" % i)
                                        for i, key in enumerate (keys)])
            pch_for = dict (zip (keys, made))
            collect (pool.imap_unordered (check_file, [(root, os.path.join (root, rel), flags.all(), pch_for[header_key (flags)])
                                                       for rel, flags in jobs]))
            # Headers no compiled file includes are read on their own.
            lonely = [h for h in headers if h not in included]
            collect (pool.imap_unordered (check_file, [(root, os.path.join (root, h), shared.all(), pch_for[header_key (shared)])
                                                       for h in lonely]))
        return breaches, problems, len (set (rel for rel, _ in jobs)) + len (lonely), jobs
    finally:
        subprocess.run (["rm", "-rf", work])

def read_exceptions (path):
    entries = []
    with open (path, encoding = "utf-8") as f:
        for number, line in enumerate (f, 1):
            line = line.strip()
            if not line or line.startswith ("#"):
                continue
            parts = [p.strip() for p in line.split ("|")]
            if len (parts) != 4 or not all (parts):
                sys.exit ("%s:%d: an exception needs a file, a rule, a piece of the call and a reason" % (path, number))
            if parts[1] not in SAID:
                sys.exit ("%s:%d: an exception names no rule: %s (one of: %s)" % (path, number, parts[1], ", ".join (SAID)))
            entries.append (parts)
    return entries

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument ("--build", required = True)
    parser.add_argument ("--source")
    parser.add_argument ("--fixture")
    parser.add_argument ("--exceptions")
    parser.add_argument ("--jobs", type = int, default = os.cpu_count() or 2)
    options = parser.parse_args()

    root = options.fixture or options.source
    breaches, problems, count, jobs = run (root, options.build, options.jobs, options.fixture is not None)

    failed = False
    for rel, line, rule, what, _ in sorted (set (problems)):
        print ("%s:%d: %s" % (rel, line, what))
        failed = True

    if options.fixture:
        # "// breach: <rule>" must be named in every build; "// breach if <MACRO>: <rule>"
        # where the build's compiler starts the file with the macro defined (an optimised
        # build: __OPTIMIZE__; a debug one: _DEBUG), "// breach unless
        # <MACRO>: <rule>" where it does not: a branch only some builds compile is named
        # exactly in those.
        defined = {}
        for rel, flags in jobs:
            defined.setdefault (rel, set()).update (flags.defined_by_build())
        expected = set()
        for rel in source_files (os.path.realpath (root)):
            with open (os.path.join (root, rel), encoding = "utf-8") as f:
                for number, line in enumerate (f, 1):
                    m = re.search (r"// breach(?: (if|unless) (\w+))?: (.*)$", line)
                    if not m:
                        continue
                    if m.group (1) is not None:
                        if rel not in defined:
                            sys.exit ("%s:%d: a condition on a file read with no build's flags" % (rel, number))
                        if (m.group (2) in defined[rel]) != (m.group (1) == "if"):
                            continue
                    expected.add ((rel, number, m.group (3).strip()))
        named = {(rel, line, rule) for (rel, line, rule) in breaches}
        for rel, line, rule in sorted (named - expected):
            print ("%s:%d: named, but marked as no breach: %s: %s" % (rel, line, rule, breaches[(rel, line, rule)][0]))
            failed = True
        for rel, line, rule in sorted (expected - named):
            print ("%s:%d: a planted breach not named: %s" % (rel, line, rule))
            failed = True
        for (rel, line, rule), (what, _) in sorted (breaches.items()):
            print ("named %s:%d: %s: %s" % (rel, line, SAID[rule], what))
        if failed:
            sys.exit ("The check did not name exactly the planted breaches")
        print ("The check names every planted breach and nothing else (%d files read)" % count)
        return

    exceptions = read_exceptions (options.exceptions) if options.exceptions else []
    used = set()
    shown = []
    for (rel, line, rule), (what, text) in sorted (breaches.items()):
        excused = False
        for i, (path, erule, piece, _) in enumerate (exceptions):
            if path == rel and erule == rule and piece in text:
                excused = True
                used.add (i)
        if not excused:
            shown.append ("%s:%d: %s: %s: %s" % (rel, line, SAID[rule], what, " ".join (text.split())[:200]))
    for i, (path, rule, piece, _) in enumerate (exceptions):
        if i not in used:
            shown.append ("an exception that excuses nothing: %s | %s | %s" % (path, rule, piece))
    for s in shown:
        print (s)
    if shown or failed:
        sys.exit ("Raw file or window calls outside their gates (platform/RegularFileReading.h, platform/PromptScope.h)")
    print ("Every file opens through the gate and every waiting window through the prompt scope (%d files read)" % count)

if __name__ == "__main__":
    main()
