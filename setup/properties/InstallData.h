// The shared context of one run: the run's folders, its property banks and their
// merged views, the property resolvers, the string resolver and the declared
// property attributes.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class IMessageDialogProvider;
class IPropertyAttributeProvider;
class IPropertyBank;
class IPropertyProvider;
class IPropertyResolver;
class IStringResolver;

/// Made once by the driver and handed by shared pointer to everything that needs the
/// run's folders, properties or texts. Holds references only; checks nothing: setters
/// accept null and getters answer null for what is unset.
///
/// The property views (GetPropBank and its siblings) are built anew at every call from
/// the members as they stand: a view already handed out keeps the banks it was built
/// over, so callers ask for a fresh view after replacing a member. Changes made inside
/// the banks are visible through every view.
///
/// Not synchronised: used by the main thread, or by the UI thread while the main
/// thread waits for it.
class InstallData
{
  public:
    /// The logs folder starts empty, the property bank as a new empty BasicPropertyBank,
    /// everything else null.
    InstallData(const std::wstring& engineFolder, const std::wstring& bootstrapperFolder,
                const boost::shared_ptr<IMessageDialogProvider>& messageDialogProvider);
    ~InstallData();
    InstallData(const InstallData&) = delete;
    InstallData& operator=(const InstallData&) = delete;

    std::wstring GetEngineFolder() const;
    /// The folder of the install media.
    std::wstring GetBootstrapperFolder() const;
    boost::shared_ptr<IMessageDialogProvider> GetMessageDialogProvider() const;

    /// Ends in the native separator once set; "" until then.
    std::wstring GetLogsFolder() const;
    void SetLogsFolder(const std::wstring& logsFolder);

    /// The writable properties of the run.
    void SetPropBank(const boost::shared_ptr<IPropertyBank>& bank);
    /// A bank read before the property bank, and written instead of it, while a
    /// sequence runs; null when none.
    boost::shared_ptr<IPropertyBank> GetOverlayPropBank() const;
    void SetOverlayPropBank(const boost::shared_ptr<IPropertyBank>& bank);
    /// The chain of "$" special-property banks.
    void SetSpecialPropBank(const boost::shared_ptr<IPropertyProvider>& bank);
    /// The properties an earlier run cached in the install manifest.
    void SetCachedPropBank(const boost::shared_ptr<IPropertyProvider>& bank);
    /// The default values declared in the seeds.
    void SetDefaultPropertyProvider(const boost::shared_ptr<IPropertyProvider>& provider);

    /// The resolver over the product model and the DUs of the current processed install state.
    boost::shared_ptr<IPropertyResolver> GetProductModelPropertyResolver() const;
    void SetProductModelPropertyResolver(const boost::shared_ptr<IPropertyResolver>& resolver);
    /// The resolver over the product model and the DUs the run works with.
    boost::shared_ptr<IPropertyResolver> GetPropertyResolver() const;
    void SetPropertyResolver(const boost::shared_ptr<IPropertyResolver>& resolver);
    boost::shared_ptr<IStringResolver> GetStringResolver() const;
    void SetStringResolver(const boost::shared_ptr<IStringResolver>& resolver);
    boost::shared_ptr<IPropertyAttributeProvider> GetPropertyAttributeProvider() const;
    void SetPropertyAttributeProvider(const boost::shared_ptr<IPropertyAttributeProvider>& provider);

    /// The property bank itself without an overlay; with one, a chain that reads the
    /// overlay first and writes to it.
    boost::shared_ptr<IPropertyBank> GetChainedPropBank() const;
    /// The chain special banks, property bank (and overlay), read from the top down;
    /// writes go to the overlay, else the property bank. Without a special property
    /// bank the chain's assertion fails.
    boost::shared_ptr<IPropertyBank> GetChainedPropBankWithSpecialProperties() const;
    /// The run's view: an InstallDataAggregatePropertyBank over the cached bank, the
    /// defaults and the attribute provider, with GetChainedPropBank as its main bank.
    boost::shared_ptr<IPropertyBank> GetPropBank() const;
    /// The same with GetChainedPropBankWithSpecialProperties as its main bank, so the
    /// "$" special properties are visible too.
    boost::shared_ptr<IPropertyBank> GetPropBankWithSpecialProperties() const;

  private:
    std::wstring m_engineFolder;
    std::wstring m_bootstrapperFolder;
    boost::shared_ptr<IMessageDialogProvider> m_messageDialogProvider;
    std::wstring m_logsFolder;
    boost::shared_ptr<IPropertyBank> m_propBank;
    boost::shared_ptr<IPropertyBank> m_overlayPropBank;
    boost::shared_ptr<IPropertyProvider> m_specialPropBank;
    boost::shared_ptr<IPropertyProvider> m_cachedPropBank;
    boost::shared_ptr<IPropertyProvider> m_defaultPropertyProvider;
    boost::shared_ptr<IPropertyResolver> m_productModelPropertyResolver;
    boost::shared_ptr<IPropertyResolver> m_propertyResolver;
    boost::shared_ptr<IStringResolver> m_stringResolver;
    boost::shared_ptr<IPropertyAttributeProvider> m_propertyAttributeProvider;
};
