// The type code every seed element answers.
#pragma once

namespace InstallModel
{
/// Walkers of sequences switch on this code and then use the element through the
/// interface the code names. 2 is unused, and the later codes keep their values.
enum class SeedElementType : int
{
    ActionRef = 0,
    PropertyElement = 1,
    RootSequence = 3,
    SequenceDeclaration = 4,
    SequenceRef = 5,
    ResultAction = 6,
    ResultSequence = 7,
    ActionDeclaration = 8,
    Branch = 9,
    DialogDeclaration = 10,
    DialogRef = 11,
    Prerequisite = 12,
    ProductSequence = 13,
    Condition = 14,
    ConditionOperator = 15,
    DialogDeclaration2 = 16,
    ValidatorDeclaration = 17,
    ValidatorRef = 18,
    DialogRef2 = 19,
};
} // namespace InstallModel
