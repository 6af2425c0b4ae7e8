// A message that displays `self` recurses forever; the compiler's
// unconditional-recursion lint reports it at the message, for a struct and
// for an enum variant alike (where the warning item sits in the arm's block).

#[derive(Debug, morvane::Error)]
#[error("struct {self}")]
pub struct Recursive;

#[derive(Debug, morvane::Error)]
pub enum Kind {
    #[error("variant {self}")]
    Recursive,
    #[error("fine, {self:?}")]
    Debugged,
}
