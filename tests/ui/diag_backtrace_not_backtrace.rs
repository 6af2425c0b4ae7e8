// A backtrace field that holds no backtrace is one type error, at its type,
// whether the compiler has the error-request API or not: `#[backtrace]` on
// another type, a type of the user's named `Backtrace`, optional or not, in
// a struct or a variant. A `#[backtrace]` source is forwarded to, whatever
// its type, and boxed or shared backtraces coerce.

mod user {
    #[derive(Debug)]
    pub struct Backtrace;
}

#[derive(Debug, morvane::Error)]
#[error("marked")]
pub struct Marked {
    #[backtrace]
    trace: String,
}

#[derive(Debug, morvane::Error)]
#[error("named")]
pub struct Named(user::Backtrace);

#[derive(Debug, morvane::Error)]
pub enum Kind {
    #[error("optional")]
    Optional {
        #[backtrace]
        trace: Option<u32>,
    },
    #[error("beside a source")]
    Beside(#[source] std::io::Error, user::Backtrace),
    #[error("forwarded")]
    Forwarded(#[source] #[backtrace] std::io::Error),
    #[error("boxed")]
    Boxed(#[backtrace] Box<std::backtrace::Backtrace>),
    #[error("shared")]
    Shared(#[backtrace] Option<std::sync::Arc<std::backtrace::Backtrace>>),
}

fn main() {}
