#pragma once

#include "platform/gate/RegularFile.h"

#include <juce_core/juce_core.h>

namespace vorlet
{

/** The most bytes the program reads from a file the user names (a project, a preset, an
    exported device or arrangement, a posture file, the settings file): 256 MiB.

    The largest file the program writes is a preset whose attachments fill their bound
    (maxPresetAttachmentBytes, 64 MiB, stored as block text: about 86 MiB); a project is
    text of bounded names and notes and stays far smaller in any real use. The XML
    reader bounds what reading such a text may hold, the text and its trees together
    (xmlReadBudget(): sixteen times the text, at least 64 MB). A file larger than this is no file of the program, and
    without a bound a link to an endless device would read until memory runs out. */
constexpr juce::int64 maxUserFileBytes = 256 * 1024 * 1024;

/** The most bytes of files a preset carries as attachments, all attachments together. */
constexpr juce::int64 maxPresetAttachmentBytes = 64 * 1024 * 1024;

/** The largest crash report read back: the handler writes at most 64 frames of a module
    path (512 bytes) each, a few kilobytes; symbols add a line per frame. */
constexpr juce::int64 maxCrashReportBytes = 1024 * 1024;

/** The largest program file whose load address a crash report's symbols are looked up in
    (only its headers are read). */
constexpr juce::int64 maxModuleBytes = 2048ll * 1024 * 1024;

/** The largest processor plug-in library loaded (mapped by the loader, not read into
    memory): a library with debug information stays far below (the program itself, with
    its framework and debug information, is about 60 MB). */
constexpr juce::int64 maxPluginLibraryBytes = 512 * 1024 * 1024;

/** The largest icon read (an SVG drawing: the shipped ones are a few kilobytes). */
constexpr juce::int64 maxIconBytes = 4 * 1024 * 1024;

/** The largest system text file read (/etc/os-release, a /sys attribute). */
constexpr juce::int64 maxSystemTextBytes = 64 * 1024;

/** Reads the whole content of a file the user named into `bytes` (replacing what was
    there). Only a regular file is read; a link to one is followed. The file is opened
    without waiting, so a pipe (FIFO) or a device never holds the caller, and its kind is
    checked on the opened descriptor, so it cannot change between the check and the read.
    A file larger than `maxBytes` is refused before anything is read, and so is one that
    grows past it while being read.

    False with `problem` saying why, as a phrase for the user ("it does not exist", "it is
    a folder", "it is not a regular file (a pipe or FIFO)", "it is larger than 256 MB,
    more than any file of this kind that Vorlet writes", "it could not be read: Permission
    denied"); `bytes` is then empty. Any thread. */
bool readRegularFile (const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes, juce::String& problem);

/** Copies a regular file of at most `maxBytes` to `target` (read through the gate,
    written as replaceFileContent writes). False when the source is refused or the write
    fails; `target` is then as it was. Any thread. */
bool copyRegularFile (const juce::File& source, const juce::File& target, juce::int64 maxBytes);

/** The content of a small text file of the system or the program's own (UTF-8), or an
    empty text when it is not a regular file of at most `maxBytes`. Any thread. */
juce::String readRegularTextFile (const juce::File& file, juce::int64 maxBytes);

/** Loads a processor plug-in library from a regular file of at most `maxBytes` (see
    vorlet::loadRegularLibrary): never held by a FIFO, never a file swapped in after the
    check. Null with `problem` saying why. Message thread. */
void* loadPluginLibrary (const juce::File& file, juce::int64 maxBytes, juce::String& problem);

/** "256 MB", "64 MB", "512 bytes": a size for the user. */
juce::String describeByteCount (juce::int64 bytes);

} // namespace vorlet
