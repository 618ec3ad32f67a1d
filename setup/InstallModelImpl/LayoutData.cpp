/*
 * Keeps the three texts of one layout function, checks each for null at construction and hands the
 * stored pointers back unchanged.
 */
#include "InstallModelImpl/LayoutData.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
LayoutData::LayoutData(const WStringPtr& function, const WStringPtr& library, const WStringPtr& type)
    : m_function(function), m_library(library), m_type(type)
{
    // Checked in argument order, so a null function is reported ahead of the others.
    VELMORA_ASSERT(function.get() != NULL);
    VELMORA_ASSERT(library.get() != NULL);
    VELMORA_ASSERT(type.get() != NULL);
}

WStringPtr LayoutData::GetFunction() const
{
    return m_function;
}

WStringPtr LayoutData::GetLibrary() const
{
    return m_library;
}

WStringPtr LayoutData::GetLayoutType() const
{
    return m_type;
}
} // namespace InstallModel
