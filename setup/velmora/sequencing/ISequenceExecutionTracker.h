// What a DU sequence run reports of every element it runs. The transaction layer
// records each report in the working manifest, so that an interrupted run can be
// resumed where it stopped.
#pragma once

#include <boost/shared_ptr.hpp>

class IPropertyBank;
class SeedElementCoordinates;

/// Told before and after every element a DU sequence run executes, forward or
/// backward, and of the moment a forward run turns backward. Nothing the tracker
/// answers is read. Called on the thread that runs the sequence.
///
/// Call order for each element:
///   1. ElementStarted(c, forward), then ElementFinished once the element completes. An
///      element interrupted while it runs (an exception, a crash) stays started and not
///      finished.
///   2. An action that answers Rollback: ElementStarted(c, true), RollbackDecided(c,
///      true), ElementFinished. The element is popped without being undone; the undo
///      goes on with the element below it.
///   3. A cancel noticed after an element: ElementStarted(c, true), ElementFinished,
///      RollbackDecided(c, false), then c is undone first: its ElementStarted(c, false)
///      is not reported (the decision stands for it), its ElementFinished is.
/// The first element of a resumed run may come without its ElementStarted when the
/// interrupted run reported it already.
///
/// What the tracker records of a decision must be durable before the next element runs:
/// a run cut off after it goes on backward when resumed.
class ISequenceExecutionTracker
{
  public:
    virtual ~ISequenceExecutionTracker() = default;

    /// The element at these coordinates starts; forward false when it is undone.
    virtual void ElementStarted(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                                bool forward) = 0;
    /// The element last started has completed; the bank holds the properties it set.
    virtual void ElementFinished(const boost::shared_ptr<IPropertyBank>& propertyBank) = 0;
    /// The run turns backward at the element at these coordinates, the one started last.
    /// undone true: that element asked for the rollback; its ElementFinished follows, and
    /// it counts as undone (it is never undone itself). undone false: the user cancelled
    /// after it finished; it is the first element undone, and its start backward is the
    /// decision itself.
    virtual void RollbackDecided(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                                 bool undone) = 0;

  protected:
    ISequenceExecutionTracker() = default;
    ISequenceExecutionTracker(const ISequenceExecutionTracker&) = default;
    ISequenceExecutionTracker& operator=(const ISequenceExecutionTracker&) = default;
};
