// Writing a response file: the properties a run set, for a later silent run to read back.
#pragma once

#include "velmora/sequencing/ProductSequenceExecutor.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IFeatureInfo;
class IPropertyAttributeProvider;
class IPropertyProvider;
class IStringResolver;
class InstallData;
class Property;

/// Writes one response file. The file is UTF-8 with line feeds: per property an optional
/// "### " description line, the "id=value" line and an empty line, then the features
/// section as given, with a line feed after it when it has none: every line of the file
/// ends with one.
///
/// The file is replaced whole or not at all: the text is written to a new file of mode
/// 0600 in the same folder, flushed to disk and renamed over the target, every step
/// through the file seam; a failure removes the new file and leaves an existing target
/// untouched.
class ResponseFileWriter
{
  public:
    /// An empty file name fails an assertion.
    explicit ResponseFileWriter(const std::wstring& fileName);

    /// Writes every property the provider lists, in its order, under the property's own
    /// id. A property whose attributes mark it hidden, or that has no attributes (Error
    /// line), is written as "********". A value holding a carriage return or line feed
    /// would write further lines, that is other properties: it is written as "********"
    /// with an Error line, as is a value holding U+FEFF or one that would make its line
    /// longer than the reader takes (ResponseFilePropertyParser::MaxLineBytes), both of
    /// which the reader refuses. A property whose id holds "=", a carriage return, a line
    /// feed or U+FEFF, or is too long for a line even with its value hidden, cannot be
    /// read back as itself and is left out with an Error line, as is one whose id begins
    /// with "$", which the reader refuses. A description is expanded through the resolver
    /// when one is given, its line breaks written as blanks and any U+FEFF dropped. True
    /// when the file was written; false after Error lines otherwise.
    bool Write(const boost::shared_ptr<IPropertyProvider>& properties,
               const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
               const boost::shared_ptr<IStringResolver>& stringResolver, const std::wstring& featuresSection);

  private:
    /// The description line, if any, and the property line of one property.
    void AppendProperty(std::string& text, const std::wstring& listedId, const Property& property,
                        const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
                        const boost::shared_ptr<IStringResolver>& stringResolver) const;

    std::wstring m_fileName;
    std::string m_equals;
    std::string m_lineFeed;
};

/// Writes the response file of a run: for each element of each property stack, in
/// order, the property's name when the run's property resolver declares the name in the
/// product scope, else its full id, with the value the run's merged view holds for the
/// full id ("features" is left out: the features section carries it); then the features
/// section of the feature tree. True when the file was written. An empty file name
/// writes nothing (Error line, false). A null run context or feature tree fails an
/// assertion.
bool WriteResponseFile(const std::wstring& fileName,
                       const std::vector<boost::shared_ptr<PropertyStack>>& propertyStacks,
                       const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
                       const boost::shared_ptr<IStringResolver>& stringResolver,
                       const boost::shared_ptr<IFeatureInfo>& featureTree,
                       const boost::shared_ptr<InstallData>& installData);
