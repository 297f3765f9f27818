// Libraries that look like processor plug-ins but give no processor:
//  BROKEN_NULL      createProcessor returns a null pointer
//  BROKEN_THROWS    createProcessor throws
//  BROKEN_NO_ENTRY  there is no createProcessor at all

#include "model/Processor.h"

#include <stdexcept>

#if defined (BROKEN_NULL)

extern "C" __attribute__ ((visibility ("default"))) Processor* createProcessor()
{
    return nullptr;
}

#elif defined (BROKEN_THROWS)

extern "C" __attribute__ ((visibility ("default"))) Processor* createProcessor()
{
    throw std::runtime_error ("no processor today");
}

#else

extern "C" __attribute__ ((visibility ("default"))) int somethingElse()
{
    return 42;
}

#endif
