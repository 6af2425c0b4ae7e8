// A source must be `'static`: a lifetime other than `'static` written in the
// source field's type is reported over the whole type.

use std::borrow::Cow;
use std::error::Error;

#[derive(morvane::Error)]
#[error("s")]
pub struct Reference<'a> {
    #[source]
    pub source: &'a (dyn Error + 'static),
}

#[derive(morvane::Error)]
#[error("s")]
pub struct Nested<'a>(#[from] pub Box<Cow<'a, str>>);

#[derive(morvane::Error)]
pub enum InVariant<'a> {
    #[error("a")]
    A {
        #[source]
        source: Option<&'a std::io::Error>,
    },
}

#[derive(morvane::Error)]
#[error("s")]
pub struct Both<'a>(#[source] #[from] pub &'a std::io::Error);
