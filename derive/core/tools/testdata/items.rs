// Items at several depths; only those deriving `Error` are expanded.
#[derive(Debug, morvane::Error)]
#[error("top")]
pub struct Top;

mod outer {
    mod inner {
        /// A doc comment before the derive.
        #[derive(Error, Debug)]
        #[error("nested")]
        pub(crate) enum Nested {
            A,
        }
    }

    fn body() {
        #[derive(Debug, crate::Error)]
        #[error("in a function")]
        struct Local(u8);
    }
}

#[derive(Debug, Clone)]
struct NotAnError;

#[derive(Debug)]
#[error("helper without the derive")]
struct Helper;

// A macro's definition is templates, not items: it is not expanded here.
// An invocation's input often passes items through, and is looked into.
macro_rules! error_type {
    ($lt:lifetime, $msg:literal) => {
        #[derive(Debug, morvane::Error)]
        #[error($msg)]
        pub struct Templated<$lt>(&$lt str);
    };
}

macro_rules! items {
    ($($item:item)*) => { $($item)* };
}

items! {
    #[derive(Debug, morvane::Error)]
    #[error("in an invocation")]
    struct InInvocation;
}
