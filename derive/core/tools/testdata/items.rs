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
