/*
 * Speaks a configured text whenever a value arrives at the output. The tree holds the settings;
 * refreshFromTree and valueTreePropertyChanged copy text, voice and volume into members guarded by
 * cachedValuesLock. Sending takes a snapshot of these, translates the voice name into one the
 * speech engine knows and passes everything to the system actions. The translation goes from name
 * to locale through the voice table, then from locale to engine voice by rules.
 */
#include "devices/SpeechOutputDevice.h"

#include "devices/OutputDeviceFactory.h"
#include "model/ValueConversion.h"
#include "platform/SystemActions.h"

#include <cmath>

namespace ids = SpeechOutputIds;

SpeechOutputDevice::SpeechOutputDevice()
    : PropertyOwner (OutputDeviceIds::SPEECHOUTPUT),
      OutputDevice (OutputDeviceIds::SPEECHOUTPUT)
{
    registerProperty (ids::text, juce::String());
    registerProperty (ids::voice, "Default");
    registerProperty (ids::volume, 1.0);
    registerProperty (ids::wordsPerMinute, 180);
}

SpeechOutputDevice::~SpeechOutputDevice()
{
    // Unregisters before the members go away, so the tree keeps no pointer to a destroyed
    // listener.
    valueTree.removeListener (this);
}

void SpeechOutputDevice::registerKind()
{
    OutputDeviceFactory::registerKind<SpeechOutputDevice> (OutputDeviceIds::SPEECHOUTPUT);
}

//==============================================================================
void SpeechOutputDevice::refreshFromTree()
{
    bindMuteAndSolo (valueTree);

    // Held for all three assignments, so a concurrent send sees either the old set of values or
    // the new one, not a mixture.
    const juce::ScopedLock sl (cachedValuesLock);
    text = valueTree[ids::text].toString();
    voice = valueTree[ids::voice].toString().trim();
    const double v = varToDouble (valueTree[ids::volume]);
    // NaN needs its own test because jlimit compares and would let it through; it becomes full
    // volume. Other values are clamped: 1.7 gives 1.0 and -0.2 gives 0.0.
    volume = std::isnan (v) ? 1.0f : (float) juce::jlimit (0.0, 1.0, v);
}

void SpeechOutputDevice::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // A listener also hears about changes in child nodes; only this device's own node may alter
    // the cached values.
    if (node != valueTree)
        return;

    const juce::ScopedLock sl (cachedValuesLock);

    if (property == ids::text)
        text = node[property].toString();
    else if (property == ids::voice)
        voice = node[property].toString().trim();
    else if (property == ids::volume)
    {
        // Applies the same conversion as refreshFromTree, so an edited volume and a loaded one
        // give the same result. The two must be changed together.
        const double v = varToDouble (node[property]);
        volume = std::isnan (v) ? 1.0f : (float) juce::jlimit (0.0, 1.0, v);
    }
}

juce::String SpeechOutputDevice::getText() const
{
    const juce::ScopedLock sl (cachedValuesLock);
    return text;
}

juce::String SpeechOutputDevice::getVoice() const
{
    const juce::ScopedLock sl (cachedValuesLock);
    return voice;
}

float SpeechOutputDevice::getVolume() const
{
    const juce::ScopedLock sl (cachedValuesLock);
    return volume;
}

void SpeechOutputDevice::sendValueToOutput (float)
{
    // Copies are taken in a short inner scope so that the lock is released before the voice lookup
    // and the call to speak. A property edit meanwhile affects the next speech only.
    juce::String t, v;
    float vol;
    {
        const juce::ScopedLock sl (cachedValuesLock);
        t = text;
        v = voice;
        vol = volume;
    }

    // Only queues: the speech starts on the system actions' own thread.
    vorlet::SystemActions::current()->speak (t, engineVoiceFor (v), vol);
}

//==============================================================================
const std::vector<SpeechOutputDevice::Voice>& SpeechOutputDevice::voices()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Row order matters because the editor's item numbers follow it, and an insertion
    // shifts every later number.
    static const std::vector<Voice> table
    {
        { "Default", "" },        { "Agnes", "en_US" },     { "Albert", "en_US" },
        { "Alex", "en_US" },      { "Alice", "it_IT" },     { "Alva", "sv_SE" },
        { "Amelie", "fr_CA" },    { "Anna", "de_DE" },      { "Bad News", "en_US" },
        { "Bahh", "en_US" },      { "Bells", "en_US" },     { "Boing", "en_US" },
        { "Bruce", "en_US" },     { "Bubbles", "en_US" },   { "Carmit", "he_IL" },
        { "Cellos", "en_US" },    { "Damayanti", "id_ID" }, { "Daniel", "en_GB" },
        { "Deranged", "en_US" },  { "Diego", "es_AR" },     { "Ellen", "nl_BE" },
        { "Ewa", "pl_PL" },       { "Fiona", "en-scotla" }, { "Fred", "en_US" },
        { "Good News", "en_US" }, { "Hysterical", "en_US" },{ "Ioana", "ro_RO" },
        { "Joana", "pt_PT" },     { "Jorge", "es_ES" },     { "Juan", "es_MX" },
        { "Junior", "en_US" },    { "Kanya", "th_TH" },     { "Karen", "en_AU" },
        { "Kate", "en_GB" },      { "Kathy", "en_US" },     { "Kyoko", "ja_JP" },
        { "Laura", "sk_SK" },     { "Lekha", "hi_IN" },     { "Luca", "it_IT" },
        { "Luciana", "pt_BR" },   { "Maged", "ar_SA" },     { "Mariska", "hu_HU" },
        { "Mei-Jia", "zh_TW" },   { "Melina", "el_GR" },    { "Milena", "ru_RU" },
        { "Moira", "en_IE" },     { "Monica", "es_ES" },    { "Nora", "nb_NO" },
        { "Oliver", "en_GB" },    { "Paulina", "es_MX" },   { "Pipe Organ", "en_US" },
        { "Princess", "en_US" },  { "Ralph", "en_US" },     { "Samantha", "en_US" },
        { "Sara", "da_DK" },      { "Satu", "fi_FI" },      { "Serena", "en_GB" },
        { "Sin-ji", "zh_HK" },    { "Tessa", "en_ZA" },     { "Thomas", "fr_FR" },
        { "Ting-Ting", "zh_CN" }, { "Trinoids", "en_US" },  { "Veena", "en_IN" },
        { "Vicki", "en_US" },     { "Victoria", "en_US" },  { "Whisper", "en_US" },
        { "Xander", "nl_NL" },    { "Yelda", "tr_TR" },     { "Yuna", "ko_KR" },
        { "Yuri", "ru_RU" },      { "Zarvox", "en_US" },    { "Zosia", "pl_PL" },
        { "Zuzana", "cs_CZ" },
    };

    return table;
}

juce::String SpeechOutputDevice::engineVoiceForLocale (const juce::String& locale)
{
    // Brings both spellings in the table to one form: "en_US" becomes "en-us", and "en-scotla"
    // stays as it is.
    const auto l = locale.trim().toLowerCase().replaceCharacter ('_', '-');

    if (l.isEmpty())
        return {};

    // Without a hyphen the whole text is the language and the country is empty, so "de" gives "de"
    // and "".
    const auto language = l.upToFirstOccurrenceOf ("-", false, false);
    const auto country = l.fromFirstOccurrenceOf ("-", false, false);

    // Where the speech engine has a voice of that country, or a closer one than the
    // language's own; every other locale speaks with its language.
    if (language == "en")
    {
        if (country == "us")                return "en-us";
        if (country.startsWith ("scot"))    return "en-gb-scotland";
        // Every remaining English locale ends here, for example en_AU, en_IE and en_ZA.
        return "en-gb";
    }

    // Spanish from Spain, or with no country, stays "es"; es_MX and es_AR both become "es-419".
    if (language == "es")   return country == "es" || country.isEmpty() ? "es" : "es-419";
    if (language == "pt")   return country == "br" ? "pt-br" : "pt";
    // Countries not singled out use the variant of France, so fr_CA gives "fr-fr".
    if (language == "fr")   return country == "be" ? "fr-be" : country == "ch" ? "fr-ch" : "fr-fr";
    // Only Hong Kong is set apart: zh_TW and zh_CN both give "cmn".
    if (language == "zh")   return country == "hk" ? "yue" : "cmn";

    // The country is dropped for all other languages: de_DE gives "de" and nb_NO gives "nb".
    return language;
}

juce::String SpeechOutputDevice::engineVoiceFor (const juce::String& voiceName)
{
    const auto name = voiceName.trim();

    // Has to come before the table search, because the table's "Default" row has an empty locale
    // and would yield an empty voice.
    if (name.isEmpty() || name == "Default")
        return "Default";

    // Case is ignored: "anna" finds Anna, whose locale de_DE gives "de".
    for (auto& v : voices())
        if (v.name.equalsIgnoreCase (name))
            return engineVoiceForLocale (v.locale);

    return name;
}
