// The hardware layer tells, but asks nothing: not even through the scope.
#include "platform/PromptScope.h"

void hardwareAsks (const vorlet::PromptScope& scope)
{
    vorlet::UserPrompts::get().showMessageAsync ("Connection Error", "told, asks nothing");
    if (scope.holds() && scope.askYesNo ("Import?", "Import the names?")) // breach: asks
        return;
}
