// What a DU sequence run reports of every element it runs. The transaction layer
// records each report in the working manifest, so that an interrupted run can be
// resumed where it stopped.
#pragma once

#include <boost/shared_ptr.hpp>

class IPropertyBank;
class SeedElementCoordinates;

/// Told before and after every element a DU sequence run executes, forward or
/// backward, in that order: ElementStarted, then ElementFinished once the element
/// completes. An element interrupted while it runs (an exception, a crash) stays
/// started and not finished. Nothing the tracker answers is read. Called on the
/// thread that runs the sequence.
class ISequenceExecutionTracker
{
  public:
    virtual ~ISequenceExecutionTracker() = default;

    /// The element at these coordinates starts; forward false when it is undone.
    virtual void ElementStarted(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                                bool forward) = 0;
    /// The element last started has completed; the bank holds the properties it set.
    virtual void ElementFinished(const boost::shared_ptr<IPropertyBank>& propertyBank) = 0;

  protected:
    ISequenceExecutionTracker() = default;
    ISequenceExecutionTracker(const ISequenceExecutionTracker&) = default;
    ISequenceExecutionTracker& operator=(const ISequenceExecutionTracker&) = default;
};
