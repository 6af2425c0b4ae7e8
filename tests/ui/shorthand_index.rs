// A `.N` field shorthand must be an unsuffixed integer that fits in 32 bits,
// also inside nested groups of an argument.

#[derive(morvane::Error)]
#[error("{}", .0u8)]
pub struct Suffixed(pub u8);

#[derive(morvane::Error)]
#[error("{}", .4294967296)]
pub struct TooLarge(pub u8);

#[derive(morvane::Error)]
#[error("{}", f(.0, [.1u32]))]
pub struct SuffixedInGroup(pub u8, pub u8);
